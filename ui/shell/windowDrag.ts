// Elements marked `data-window-drag` move their window: a primary-button press on one starts the
// shell's window drag, a double click toggles maximize.
import { invokeCommand } from "./bridge";

export const windowDragAttribute = "data-window-drag";

export function installWindowDrag(target: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest(`[${windowDragAttribute}]`)) return;
    event.preventDefault();
    // The second press of a double click maximizes or restores, as a title bar does.
    const command = event.detail >= 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invokeCommand(command).catch(() => undefined);
  };
  target.addEventListener("mousedown", onMouseDown);
  return () => target.removeEventListener("mousedown", onMouseDown);
}
