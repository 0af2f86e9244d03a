// Elements marked `data-window-drag` move their window: a primary-button press on one starts the
// shell's window drag.
import { invokeCommand } from "./bridge";

export const windowDragAttribute = "data-window-drag";

export function installWindowDrag(target: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest(`[${windowDragAttribute}]`)) return;
    event.preventDefault();
    invokeCommand("plugin:window|start_dragging").catch(() => undefined);
  };
  target.addEventListener("mousedown", onMouseDown);
  return () => target.removeEventListener("mousedown", onMouseDown);
}
