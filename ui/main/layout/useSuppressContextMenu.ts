// The web view's own context menu (reload, inspect) never opens in the main window.
import { useEffect } from "react";

export function useSuppressContextMenu(target: Document = document): void {
  useEffect(() => {
    const swallow = (event: Event) => {
      event.preventDefault();
      event.stopPropagation();
    };
    target.addEventListener("contextmenu", swallow, true);
    return () => target.removeEventListener("contextmenu", swallow, true);
  }, [target]);
}
