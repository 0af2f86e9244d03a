// The recording overlay page: a dark pill at the bottom of its transparent window showing the
// live microphone level (or that the input is quiet), then "Processing", or "Copied to clipboard".
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { detailOf, isRecord, subscribePageEvents } from "./pageEvents";
import { useCardOutline } from "./useCardOutline";
import { useTransparentWindow } from "./useTransparentWindow";

declare global {
  interface Window {
    __VUMO_RECORDING_OVERLAY_MODE?: unknown;
  }
}

export const BAR_COUNT = 15;
const MIN_BAR = 4;
const MAX_BAR = 28;
const PHASE_STEP = 0.4;
const TIME_FACTOR = 8;
const AMPLITUDE_FLOOR = 0.15;
const AMPLITUDE_EXPONENT = 0.7;
const EDGE_TAPER = 0.4;
export const SLOW_LABEL_DELAY_MS = 5000;
export const PROGRESS_DOTS = 3;
export const PROGRESS_STEP_MS = 180;

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

export function initialBarHeight(i: number): number {
  return Math.max(MIN_BAR + 2, MIN_BAR + (7 - Math.abs(i - 7)) * 1.2);
}

// One frame of the meter: the next smoothed value and the bar heights in px.
export function meterFrame(previous: number, level: number, seconds: number): { smoothed: number; heights: number[] } {
  const smoothed = previous * 0.6 + level * 0.4;
  const amplitude = Math.max(AMPLITUDE_FLOOR, Math.pow(Math.max(0, smoothed), AMPLITUDE_EXPONENT));
  const heights: number[] = [];
  for (let i = 0; i < BAR_COUNT; i++) {
    const wave = Math.sin(TIME_FACTOR * seconds + PHASE_STEP * i) * 0.5 + 0.5;
    const taper = 1 - (Math.abs(i - 7) / 7) * EDGE_TAPER;
    heights.push(MIN_BAR + amplitude * wave * taper * (MAX_BAR - MIN_BAR));
  }
  return { smoothed, heights };
}

export function OverlayWaveform({ level }: { level: number }) {
  const latest = useRef(level);
  latest.current = level;
  const container = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (typeof window.requestAnimationFrame !== "function") return;
    let smoothed = 0;
    let frame = 0;
    const tick = () => {
      const next = meterFrame(smoothed, latest.current, performance.now() / 1000);
      smoothed = next.smoothed;
      const element = container.current;
      if (element) {
        // From the first frame on the level drives the bars, not the style sheet's ripple.
        element.dataset.live = "true";
        element.querySelectorAll<HTMLElement>(".rec-wave-bar").forEach((bar, i) => {
          bar.style.height = `${next.heights[i]}px`;
        });
      }
      frame = window.requestAnimationFrame(tick);
    };
    frame = window.requestAnimationFrame(tick);
    return () => window.cancelAnimationFrame(frame);
  }, []);

  return (
    <span className="rec-wave" ref={container}>
      {Array.from({ length: BAR_COUNT }, (_, i) => (
        <i
          key={i}
          className="rec-wave-bar"
          style={{ height: `${initialBarHeight(i)}px`, ["--d" as string]: `${i * 45}ms` }}
        />
      ))}
    </span>
  );
}

function ProcessingStatus() {
  const { t } = useTranslation("desktop");
  const [slow, setSlow] = useState(false);
  const [active, setActive] = useState(0);
  useEffect(() => {
    const timer = window.setTimeout(() => setSlow(true), SLOW_LABEL_DELAY_MS);
    const interval = window.setInterval(() => setActive((index) => (index + 1) % PROGRESS_DOTS), PROGRESS_STEP_MS);
    return () => {
      window.clearTimeout(timer);
      window.clearInterval(interval);
    };
  }, []);
  return (
    <>
      <span className="rec-label">{t(slow ? "overlay.processingSlowLabel" : "overlay.processingLabel")}</span>
      <span className="rec-progress" aria-hidden="true">
        {Array.from({ length: PROGRESS_DOTS }, (_, i) => (
          <span key={i} className={i === active ? "rec-progress-dot active" : "rec-progress-dot"} />
        ))}
      </span>
    </>
  );
}

function pillClass(mode: string, lowInput: boolean): string {
  if (mode === "processing") return "rec-pill processing";
  if (mode === "copied") return "rec-pill done";
  if (lowInput) return "rec-pill low-input";
  return "rec-pill";
}

export function RecordingOverlay() {
  const { t } = useTranslation("desktop");
  const [level, setLevel] = useState(0);
  const [lowInput, setLowInput] = useState(false);
  const [mode, setMode] = useState("recording");
  const outline = useCardOutline();

  useTransparentWindow();

  useEffect(() => {
    const applyMode = (next: unknown) => {
      if (typeof next !== "string") return;
      if (next === "recording") {
        setLevel(0);
        setLowInput(false);
      }
      setMode(next);
    };
    const injected = window.__VUMO_RECORDING_OVERLAY_MODE;
    if (typeof injected === "string" && injected !== "") setMode(injected);
    return subscribePageEvents(
      [
        {
          event: "recording-overlay-level",
          handler: ({ payload }) => {
            if (!isRecord(payload)) return;
            const value = typeof payload.level === "number" && Number.isFinite(payload.level) ? payload.level : 0;
            setLevel(clamp01(value));
            setLowInput(payload.low_input === true);
          },
        },
        {
          event: "recording-overlay-mode",
          handler: ({ payload }) => {
            if (isRecord(payload)) applyMode(payload.mode);
          },
        },
      ],
      [
        {
          event: "vumo-recording-overlay-mode",
          handler: (event) => {
            const detail = detailOf(event);
            if (isRecord(detail)) applyMode(detail.mode);
          },
        },
      ],
    );
  }, []);

  let content;
  if (mode === "recording") {
    content = (
      <>
        <span className="rec-dot" aria-hidden="true" />
        {lowInput ? (
          <span className="rec-label">{t("overlay.lowInputMessage")}</span>
        ) : (
          <OverlayWaveform level={level} />
        )}
        <span className="rec-spark" aria-hidden="true">
          ✦
        </span>
      </>
    );
  } else if (mode === "copied") {
    content = (
      <>
        <span className="rec-dot" aria-hidden="true" />
        <span className="rec-label">{t("overlay.copiedMessage")}</span>
      </>
    );
  } else {
    content = (
      <>
        <span className="rec-dot" aria-hidden="true" />
        <ProcessingStatus key={mode} />
        <span className="rec-spark" aria-hidden="true">
          ✦
        </span>
      </>
    );
  }

  return (
    <div className="overlay-root" aria-label={t("overlay.recordingAriaLabel")} data-mode={mode}>
      <div className="overlay-dock">
        <div className={pillClass(mode, lowInput)} ref={outline}>
          {content}
        </div>
      </div>
    </div>
  );
}
