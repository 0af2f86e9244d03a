// A modal dialog that its owner opens and closes; Escape, the backdrop and the close button ask the
// owner to close it.
import { X } from "lucide-react";
import {
  useEffect,
  useId,
  useRef,
  type HTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
  type SyntheticEvent,
} from "react";
import { classNames } from "./classNames";
import { closeDialog, firstFocusable, isModal, showAsModal } from "./modal";

export interface DialogProps extends Omit<HTMLAttributes<HTMLDialogElement>, "title"> {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  subtitle?: ReactNode;
  closeLabel: string;
  ariaLabel?: string;
  footer?: ReactNode;
  initialFocusRef?: RefObject<HTMLElement | null>;
  initialFocusReady?: boolean;
  size?: "default" | "wide";
  scrollBody?: boolean;
}

export function Dialog({
  open,
  onClose,
  title,
  subtitle,
  closeLabel,
  ariaLabel,
  children,
  footer,
  className,
  initialFocusRef,
  initialFocusReady = true,
  size = "default",
  scrollBody = false,
  ...rest
}: DialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const element = dialogRef.current;
    if (!open || !element) return;
    showAsModal(element);
    if (initialFocusReady) {
      const target = initialFocusRef?.current ?? firstFocusable(bodyRef.current);
      target?.focus({ preventScroll: true });
    }
  }, [open, initialFocusReady, initialFocusRef]);

  useEffect(() => {
    const element = dialogRef.current;
    return () => {
      if (element) closeDialog(element);
    };
  }, [open]);

  if (!open) return null;

  const onCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    onCloseRef.current();
  };
  // Without a modal mode the engine sends no cancel event for Escape.
  const onKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    rest.onKeyDown?.(event);
    const element = dialogRef.current;
    if (event.key === "Escape" && element && !isModal(element) && !event.defaultPrevented) {
      event.preventDefault();
      onCloseRef.current();
    }
  };

  return (
    <dialog
      {...rest}
      ref={dialogRef}
      className={classNames(
        "vumo-modal",
        size === "wide" && "vumo-modal--wide",
        scrollBody && "vumo-modal--scroll-body",
        className,
      )}
      data-vumo-modal=""
      data-vumo-modal-size={size}
      aria-label={ariaLabel}
      aria-labelledby={ariaLabel ? undefined : titleId}
      aria-modal="true"
      onCancel={onCancel}
      onKeyDown={onKeyDown}
      onClick={(event) => {
        rest.onClick?.(event);
        if (event.target === event.currentTarget) onCloseRef.current();
      }}
    >
      <div className="vumo-modal-head" data-vumo-modal-head="">
        <div className="vumo-modal-titles">
          {title ? <h3 id={titleId}>{title}</h3> : null}
          {subtitle ? <p>{subtitle}</p> : null}
        </div>
        <button type="button" className="vumo-modal-close" aria-label={closeLabel} onClick={() => onCloseRef.current()}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="vumo-modal-body" data-vumo-modal-body="" ref={bodyRef}>
        {children}
      </div>
      {footer ? (
        <div className="vumo-modal-footer" data-vumo-modal-footer="">
          {footer}
        </div>
      ) : null}
    </dialog>
  );
}
