// "Press ESC again to cancel recording", with a bar that runs down over the 1.5 s in which a
// second press cancels. The note clears itself after 1.5 s even when the native hide is lost.
import { Info } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { detailOf, isRecord, subscribePageEvents } from "./pageEvents";
import { useCardOutline } from "./useCardOutline";
import { useTransparentWindow } from "./useTransparentWindow";

declare global {
  interface Window {
    __VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN?: unknown;
  }
}

export const ESCAPE_NOTE_MS = 1500;
export const COUNTDOWN_TICK_MS = 50;

export function remainingPercent(elapsedMs: number): number {
  return Math.round((Math.max(0, ESCAPE_NOTE_MS - elapsedMs) / ESCAPE_NOTE_MS) * 100);
}

// `cardRef` reports the card's outline; the note's, so a countdown drawn anew for a new press keeps
// the card shown in between.
export function EscapeCancelCountdown({ cardRef }: { cardRef?: (element: HTMLElement | null) => void }) {
  const { t } = useTranslation("desktop");
  const [percent, setPercent] = useState(100);
  useEffect(() => {
    const started = Date.now();
    const update = () => setPercent(remainingPercent(Date.now() - started));
    update();
    const interval = window.setInterval(update, COUNTDOWN_TICK_MS);
    return () => window.clearInterval(interval);
  }, []);
  return (
    <div className="scr-note show escape-note" role="status" ref={cardRef}>
      <span className="sn-ico" aria-hidden="true">
        <Info size={14} strokeWidth={2} />
      </span>
      <span className="sn-body">
        <span className="sn-title">{t("overlay.escapeCancelHint")}</span>
      </span>
      <span className="sn-ico" aria-hidden="true">
        ×
      </span>
      <div
        className="sn-progress"
        role="progressbar"
        aria-label={t("overlay.escapeCancelCountdownAriaLabel")}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="sn-progress-fill" />
      </div>
    </div>
  );
}

export function EscapeCancelNotification() {
  const { t } = useTranslation("desktop");
  const [state, setState] = useState({ visible: false, token: 0 });
  const outline = useCardOutline();

  useTransparentWindow();

  useEffect(() => {
    // The same token while visible is the second delivery of one show: nothing changes.
    const show = (token: unknown) => {
      if (typeof token !== "number") return;
      setState((current) => (current.visible && current.token === token ? current : { visible: true, token }));
    };
    const hide = () => setState((current) => (current.visible ? { ...current, visible: false } : current));
    const teardown = subscribePageEvents(
      [
        {
          event: "escape-cancel-notification-show",
          handler: ({ payload }) => show(isRecord(payload) ? payload.token : undefined),
        },
        { event: "escape-cancel-notification-hide", handler: hide },
      ],
      [
        {
          event: "vumo-escape-cancel-notification-show",
          handler: (event) => {
            const detail = detailOf(event);
            if (isRecord(detail)) show(detail.token);
          },
        },
        { event: "vumo-escape-cancel-notification-hide", handler: hide },
      ],
    );
    const injected = window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN;
    if (typeof injected === "number") show(injected);
    return teardown;
  }, []);

  // One timer per shown token; a new token starts it over.
  useEffect(() => {
    if (!state.visible) return;
    const timer = window.setTimeout(
      () => setState((current) => (current.token === state.token ? { ...current, visible: false } : current)),
      ESCAPE_NOTE_MS,
    );
    return () => window.clearTimeout(timer);
  }, [state.visible, state.token]);

  if (!state.visible) return null;
  return (
    <div className="overlay-root" aria-label={t("overlay.escapeCancelAriaLabel")}>
      <div className="overlay-dock">
        <EscapeCancelCountdown key={state.token} cardRef={outline} />
      </div>
    </div>
  );
}
