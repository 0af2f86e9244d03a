// "Press ESC again to cancel recording", with a bar that runs down over the 1.5 s in which a
// second press cancels, counted from the user's press (the back end tells when it was; on a busy
// machine the note may come late). The note clears itself when that time is up even when the
// native hide is lost.
import { Info } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { detailOf, isRecord, subscribePageEvents } from "./pageEvents";
import { useCardOutline } from "./useCardOutline";
import { useTransparentWindow } from "./useTransparentWindow";

declare global {
  interface Window {
    __VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN?: unknown;
    __VUMO_ESCAPE_CANCEL_NOTIFICATION_PRESSED_AT?: unknown;
  }
}

export const ESCAPE_NOTE_MS = 1500;
export const COUNTDOWN_TICK_MS = 50;

export function remainingPercent(elapsedMs: number): number {
  return Math.round((Math.max(0, ESCAPE_NOTE_MS - elapsedMs) / ESCAPE_NOTE_MS) * 100);
}

// When the press came (Date.now()'s clock): the back end's time, never later than now; now when
// it gave none.
function pressTime(pressedAt: unknown): number {
  const now = Date.now();
  return typeof pressedAt === "number" && Number.isFinite(pressedAt) ? Math.min(pressedAt, now) : now;
}

// `cardRef` reports the card's outline; the note's, so a countdown drawn anew for a new press keeps
// the card shown in between.
export function EscapeCancelCountdown({
  pressedAt,
  cardRef,
}: {
  pressedAt: number;
  cardRef?: (element: HTMLElement | null) => void;
}) {
  const { t } = useTranslation("desktop");
  const [percent, setPercent] = useState(() => remainingPercent(Date.now() - pressedAt));
  useEffect(() => {
    const update = () => setPercent(remainingPercent(Date.now() - pressedAt));
    update();
    const interval = window.setInterval(update, COUNTDOWN_TICK_MS);
    return () => window.clearInterval(interval);
  }, [pressedAt]);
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
  const [state, setState] = useState({ visible: false, token: 0, pressedAt: 0 });
  const outline = useCardOutline();

  useTransparentWindow();

  useEffect(() => {
    // The same token while visible is the second delivery of one show: nothing changes.
    const show = (token: unknown, pressedAt: unknown) => {
      if (typeof token !== "number") return;
      setState((current) =>
        current.visible && current.token === token ? current : { visible: true, token, pressedAt: pressTime(pressedAt) },
      );
    };
    const hide = () => setState((current) => (current.visible ? { ...current, visible: false } : current));
    const teardown = subscribePageEvents(
      [
        {
          event: "escape-cancel-notification-show",
          handler: ({ payload }) => {
            if (isRecord(payload)) show(payload.token, payload.pressedAt);
          },
        },
        { event: "escape-cancel-notification-hide", handler: hide },
      ],
      [
        {
          event: "vumo-escape-cancel-notification-show",
          handler: (event) => {
            const detail = detailOf(event);
            if (isRecord(detail)) show(detail.token, detail.pressedAt);
          },
        },
        { event: "vumo-escape-cancel-notification-hide", handler: hide },
      ],
    );
    const injected = window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN;
    if (typeof injected === "number") show(injected, window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_PRESSED_AT);
    return teardown;
  }, []);

  // One timer per shown token, to the end of its press's time; a new token starts it over.
  useEffect(() => {
    if (!state.visible) return;
    const timer = window.setTimeout(
      () => setState((current) => (current.token === state.token ? { ...current, visible: false } : current)),
      Math.max(0, ESCAPE_NOTE_MS - (Date.now() - state.pressedAt)),
    );
    return () => window.clearTimeout(timer);
  }, [state.visible, state.token, state.pressedAt]);

  if (!state.visible) return null;
  return (
    <div className="overlay-root" aria-label={t("overlay.escapeCancelAriaLabel")}>
      <div className="overlay-dock">
        <EscapeCancelCountdown key={state.token} pressedAt={state.pressedAt} cardRef={outline} />
      </div>
    </div>
  );
}
