// Native modal dialogs, with the open attribute as the fallback where the engine has no modal mode.

// True when the element went modal (Escape then arrives as the dialog's cancel event).
export function showAsModal(element: HTMLDialogElement): boolean {
  if (element.open) return modalElements.has(element);
  if (typeof element.showModal === "function") {
    try {
      element.showModal();
      modalElements.add(element);
      return true;
    } catch {
      // Not connected or not supported: fall through to the attribute.
    }
  }
  element.setAttribute("open", "");
  modalElements.delete(element);
  return false;
}

export function closeDialog(element: HTMLDialogElement): void {
  modalElements.delete(element);
  if (typeof element.close === "function" && element.open) {
    try {
      element.close();
      return;
    } catch {
      // fall through
    }
  }
  element.removeAttribute("open");
}

export function isModal(element: HTMLDialogElement): boolean {
  return modalElements.has(element);
}

const modalElements = new WeakSet<HTMLDialogElement>();

const focusableInBody =
  'input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled])';

export function firstFocusable(root: ParentNode | null): HTMLElement | null {
  return root ? root.querySelector<HTMLElement>(focusableInBody) : null;
}
