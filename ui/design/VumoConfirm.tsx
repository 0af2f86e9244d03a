// The main window's one confirm dialog. Requests queue up first in, first out; each is answered by
// the user exactly once, and a double click or a held key answers one request only.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { Button } from "./Button";
import { closeDialog, isModal, showAsModal } from "./modal";

export interface ConfirmOptions {
  title: string;
  message: string;
  confirmText: string;
  cancelText: string;
  defaultFocus?: "confirm" | "cancel";
}

export type ConfirmFunction = (options: ConfirmOptions) => Promise<boolean>;

interface PendingConfirm {
  options: ConfirmOptions;
  resolve: (confirmed: boolean) => void;
}

const ConfirmContext = createContext<ConfirmFunction | null>(null);

export function useVumoConfirm(): ConfirmFunction {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("useVumoConfirm must be used within a VumoConfirmProvider");
  return confirm;
}

const messageId = "vumo-confirm-message";

export function VumoConfirmProvider({ children }: { children?: ReactNode }) {
  const queue = useRef<PendingConfirm[]>([]);
  const [shown, setShown] = useState<PendingConfirm | null>(null);
  const dialogRef = useRef<HTMLDialogElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);

  const confirm = useCallback<ConfirmFunction>((options) => {
    return new Promise<boolean>((resolve) => {
      queue.current.push({ options, resolve });
      setShown(queue.current[0]);
    });
  }, []);

  const settle = useCallback((result: boolean, clickCount = 1) => {
    if (clickCount > 1) return;
    const head = queue.current.shift();
    if (!head) return;
    head.resolve(result);
    setShown(queue.current[0] ?? null);
  }, []);

  useEffect(() => {
    const element = dialogRef.current;
    if (!element) return;
    if (!shown) {
      closeDialog(element);
      return;
    }
    showAsModal(element);
    const target = shown.options.defaultFocus === "confirm" ? confirmRef.current : cancelRef.current;
    target?.focus({ preventScroll: true });
  }, [shown]);

  const onKeyDownCapture = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key !== "Enter" && event.key !== "Escape") return;
    if (event.repeat) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    const element = dialogRef.current;
    // Without a modal mode the engine sends no cancel event for Escape.
    if (event.key === "Escape" && element && !isModal(element)) {
      event.preventDefault();
      settle(false);
    }
  };

  const clicks = (event: MouseEvent) => event.detail || 1;
  const options = shown?.options;
  const hasMessage = Boolean(options?.message);
  const value = useMemo(() => confirm, [confirm]);

  return (
    <ConfirmContext.Provider value={value}>
      {children}
      <dialog
        ref={dialogRef}
        className="vumo-confirm"
        data-vumo-confirm=""
        aria-labelledby="vumo-confirm-title"
        aria-describedby={hasMessage ? messageId : undefined}
        onKeyDownCapture={onKeyDownCapture}
        onCancel={(event) => {
          event.preventDefault();
          settle(false);
        }}
        onClick={(event) => {
          if (event.target === event.currentTarget) settle(false, clicks(event));
        }}
      >
        {options ? (
          <div className="vumo-confirm-inner">
            <h3 id="vumo-confirm-title">{options.title}</h3>
            {hasMessage ? <p id={messageId}>{options.message}</p> : null}
            <div className="vumo-confirm-actions">
              <Button ref={cancelRef} variant="secondary" onClick={(event) => settle(false, clicks(event))}>
                {options.cancelText}
              </Button>
              <Button ref={confirmRef} variant="primary" onClick={(event) => settle(true, clicks(event))}>
                {options.confirmText}
              </Button>
            </div>
          </div>
        ) : null}
      </dialog>
    </ConfirmContext.Provider>
  );
}
