// The transcription note: the text that was not pasted, with Copy and dismiss for a copyable note.
// The window ignores the pointer, so after each new note the page reports where its buttons are
// and the native side serves the clicks there.
import { Copy } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../shell/bridge";
import { detailOf, isRecord, subscribePageEvents } from "./pageEvents";
import { useCardOutline } from "./useCardOutline";
import { useTransparentWindow } from "./useTransparentWindow";

export const DISPLAY_CUT = 80;

export interface ShownNote {
  text: string;
  copyable?: unknown;
  autoHideMs?: number;
  // Shown before the words of a copyable note (a passive notice's text is its whole message).
  title?: string;
}

export function normalizeNotificationPayload(payload: unknown): ShownNote | null {
  if (!isRecord(payload)) return null;
  const text = payload.text;
  if (typeof text !== "string" || text === "") return null;
  let autoHideMs: number | undefined;
  if (typeof payload.autoHideMs === "number") autoHideMs = payload.autoHideMs;
  else if (typeof payload.auto_hide_ms === "number") autoHideMs = payload.auto_hide_ms;
  const note: ShownNote = { text, copyable: payload.copyable };
  if (autoHideMs !== undefined) note.autoHideMs = autoHideMs;
  if (typeof payload.title === "string" && payload.title !== "") note.title = payload.title;
  return note;
}

export function displayText(note: ShownNote): string {
  if (note.copyable === false) return note.text;
  return note.text.length > DISPLAY_CUT ? `${note.text.slice(0, DISPLAY_CUT)}...` : note.text;
}

function rectOf(element: HTMLElement) {
  const r = element.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

export function TranscriptionNotification() {
  const { t } = useTranslation(["desktop", "common"]);
  // Every delivery is a new object, so the same note delivered twice counts as a new note.
  const [note, setNote] = useState<ShownNote | null>(null);
  const copyRef = useRef<HTMLButtonElement>(null);
  const dismissRef = useRef<HTMLButtonElement>(null);
  const outline = useCardOutline();

  useTransparentWindow();

  useEffect(
    () =>
      subscribePageEvents(
        [{ event: "transcription-notification-show", handler: ({ payload }) => setNote(normalizeNotificationPayload(payload)) }],
        [
          {
            event: "vumo-transcription-notification-show",
            handler: (event) => {
              const next = normalizeNotificationPayload(detailOf(event));
              if (next) setNote(next);
            },
          },
        ],
      ),
    [],
  );

  // Measured after rendering and before painting, so the native side learns the buttons at once,
  // and again whenever the window changes size: the note sits at the bottom of the page, so a
  // note drawn before the window took its final size has its buttons somewhere else afterwards.
  useLayoutEffect(() => {
    if (!note || note.copyable === false) return;
    const copy = copyRef.current;
    const dismiss = dismissRef.current;
    if (!copy || !dismiss) return;
    const report = () => {
      invokeCommand("set_transcription_notification_click_regions", {
        copy: rectOf(copy),
        dismiss: rectOf(dismiss),
      }).catch(() => undefined);
    };
    report();
    window.addEventListener("resize", report);
    return () => window.removeEventListener("resize", report);
  }, [note]);

  useEffect(() => {
    if (!note || typeof note.autoHideMs !== "number" || !(note.autoHideMs > 0)) return;
    const timer = window.setTimeout(() => {
      setNote(null);
      invokeCommand("hide_transcription_notification").catch(() => undefined);
    }, note.autoHideMs);
    return () => window.clearTimeout(timer);
  }, [note]);

  if (!note) return null;
  const copyable = note.copyable !== false;

  const onCopy = async () => {
    await invokeCommand("copy_transcription_notification_text", { text: note.text });
    setNote(null);
  };
  const onDismiss = () => {
    setNote(null);
    invokeCommand("dismiss_transcription_notification").catch(() => undefined);
  };

  return (
    <div className="overlay-root" aria-label={t("desktop:notification.transcriptionAriaLabel")}>
      <div className="overlay-dock">
        <div className="scr-note show" role="status" ref={outline}>
          {copyable && (
            <span className="sn-ico" aria-hidden="true">
              <Copy size={14} strokeWidth={2} />
            </span>
          )}
          <span className="sn-body">
            {copyable && note.title && <span className="sn-title">{note.title}</span>}
            <span className="sn-msg">{displayText(note)}</span>
          </span>
          {copyable && (
            <span className="sn-acts">
              <button ref={copyRef} type="button" className="sn-btn primary" data-testid="copy-button" onClick={onCopy}>
                {t("common:copy")}
              </button>
              <button
                ref={dismissRef}
                type="button"
                className="sn-btn icon"
                aria-label={t("common:dismiss")}
                onClick={onDismiss}
              >
                ×
              </button>
            </span>
          )}
        </div>
      </div>
    </div>
  );
}
