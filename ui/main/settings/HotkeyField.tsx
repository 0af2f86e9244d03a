// The control of one dictation hotkey: a button that starts a capture and shows the key, and a
// clear button beside it.
import { useTranslation } from "react-i18next";
import type { HotkeyRecorder } from "../../integration/hotkeys/useHotkeyRecorder";

export interface HotkeyFieldProps {
  recorder: HotkeyRecorder;
  ariaLabel: string;
  showInlineError?: boolean;
}

export function HotkeyField({ recorder, ariaLabel, showInlineError = false }: HotkeyFieldProps) {
  const { t } = useTranslation("desktop");
  const label = showInlineError && recorder.isCapturing && recorder.error ? recorder.error : recorder.displayText;
  return (
    <span className="hotkey-control">
      <button
        type="button"
        className={recorder.isCapturing ? "hotkey recording" : "hotkey"}
        aria-label={ariaLabel}
        ref={recorder.inputRef}
        onClick={recorder.startCapture}
      >
        {label}
      </button>
      {recorder.canClear ? (
        <button
          type="button"
          className="hotkey-clear"
          aria-label={t("settings.clearHotkeyAria", { name: ariaLabel })}
          onClick={() => void recorder.clear()}
        >
          {t("settings.clearHotkey")}
        </button>
      ) : null}
    </span>
  );
}
