// The microphone dialog: the automatic row, then one row per device; the selected row carries a
// live level meter so the user can tell which microphone hears them.
import { Check } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../../design";
import {
  barHeight,
  buildMicrophonePickerOptions,
  type MicrophoneOption,
  type MicrophonePickerOption,
} from "./microphoneModel";
import { useMicLevelMeter } from "./useMicLevelMeter";

const meterBarCount = 6;
const restingLevels = new Array<number>(meterBarCount).fill(0);

export function MicLevelBars({ levels }: { levels: readonly number[] }) {
  return (
    <span className="mic-level-bars" aria-hidden="true">
      {levels.map((level, i) => (
        <span key={i} className="mic-level-bar" style={{ height: `${barHeight(level)}px` }} />
      ))}
    </span>
  );
}

function MicrophoneOptionRow({
  option,
  selected,
  levels,
  onSelect,
}: {
  option: MicrophonePickerOption;
  selected: boolean;
  levels: readonly number[];
  onSelect: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      className="mic-option"
      data-mic-option={option.deviceId ?? ""}
      data-selected={selected ? "" : undefined}
      onClick={onSelect}
    >
      <span className="mic-option-text">
        <span className="mic-option-name">{option.name}</span>
        {option.sublabel ? (
          <span className="mic-option-sublabel" data-recommended={option.isRecommended ? "" : undefined}>
            {option.sublabel}
          </span>
        ) : null}
      </span>
      <MicLevelBars levels={levels} />
      <Check className="mic-option-check" size={16} aria-hidden="true" data-visible={selected ? "" : undefined} />
    </button>
  );
}

export interface MicrophonePickerDialogProps {
  open: boolean;
  devices: readonly MicrophoneOption[];
  selectedDeviceId: string | null;
  onSelect: (deviceId: string | null, label: string | null) => void;
  onClose: () => void;
}

export function MicrophonePickerDialog({ open, devices, selectedDeviceId, onSelect, onClose }: MicrophonePickerDialogProps) {
  const { t } = useTranslation("desktop");
  const options = buildMicrophonePickerOptions(devices, (key, values) => t(key, values ?? {}));
  const selected = options.find((option) => option.deviceId === selectedDeviceId) ?? null;
  const levels = useMicLevelMeter(selected?.meterDeviceId ?? null, open && selected !== null, meterBarCount);
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title={t("mic.dialogTitle")}
      subtitle={t("mic.dialogSubtitle")}
      closeLabel={t("mic.closeLabel")}
    >
      <div className="mic-options" role="radiogroup" aria-label={t("mic.dialogTitle")}>
        {options.map((option) => (
          <MicrophoneOptionRow
            key={option.deviceId ?? ""}
            option={option}
            selected={option === selected}
            levels={option === selected ? levels : restingLevels}
            onSelect={() => onSelect(option.deviceId, option.label)}
          />
        ))}
      </div>
    </Dialog>
  );
}
