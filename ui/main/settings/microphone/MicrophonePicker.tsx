// The control of the "Microphone" row: a button naming the chosen microphone that opens the
// picker dialog, and the rewriting of stored choices that no longer match the device list.
import { ChevronDown } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  isLegacyLabel,
  matchStoredMicrophone,
  migrationFor,
  referenceDevice,
  type MicrophoneChangeReason,
} from "./microphoneModel";
import { MicrophonePickerDialog } from "./MicrophonePickerDialog";
import { useMicrophoneDevices } from "./useMicrophoneDevices";

export interface MicrophonePickerProps {
  selectedDeviceId: string | null;
  selectedDeviceLabel: string | null;
  onChange: (deviceId: string | null, label: string | null, reason: MicrophoneChangeReason) => void;
}

const pairKey = (id: string | null, label: string | null) => JSON.stringify([id, label]);

export function MicrophonePicker({ selectedDeviceId, selectedDeviceLabel, onChange }: MicrophonePickerProps) {
  const { t } = useTranslation("desktop");
  const [open, setOpen] = useState(false);
  const [legacyRefreshing, setLegacyRefreshing] = useState(false);
  const stored = { id: selectedDeviceId, label: selectedDeviceLabel };
  const legacy = isLegacyLabel(stored);
  const { devices, refresh } = useMicrophoneDevices(open || legacy);
  const migrated = useRef<string | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  const matched = matchStoredMicrophone(devices, stored);

  useEffect(() => {
    if (selectedDeviceLabel === null || legacyRefreshing) return;
    const key = pairKey(selectedDeviceId, selectedDeviceLabel);
    if (migrated.current === key) return;
    const change = migrationFor(devices, { id: selectedDeviceId, label: selectedDeviceLabel });
    if (!change) return;
    migrated.current = key;
    onChangeRef.current(change.id, change.label, "migration");
  }, [devices, selectedDeviceId, selectedDeviceLabel, legacyRefreshing]);

  const reference = referenceDevice(devices);
  const buttonText =
    matched?.label ??
    (selectedDeviceLabel && selectedDeviceLabel.trim() ? selectedDeviceLabel : null) ??
    (reference ? t("mic.autoDetect", { device: reference.label }) : t("mic.systemDefault"));

  const openDialog = async () => {
    if (legacy) {
      setLegacyRefreshing(true);
      if (await refresh()) migrated.current = null;
      else console.warn("[mic] explicit legacy-device refresh failed");
      setLegacyRefreshing(false);
    } else {
      migrated.current = null;
    }
    setOpen(true);
  };

  return (
    <>
      <button
        type="button"
        className="mic-picker-button"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={t("settings.micLabel")}
        onClick={() => void openDialog()}
      >
        <span className="mic-picker-button-text">{buttonText}</span>
        <ChevronDown size={16} aria-hidden="true" />
      </button>
      <MicrophonePickerDialog
        open={open}
        devices={devices}
        selectedDeviceId={matched?.deviceId ?? selectedDeviceId}
        onSelect={(deviceId, label) => {
          onChange(deviceId, label, "user");
          setOpen(false);
        }}
        onClose={() => setOpen(false)}
      />
    </>
  );
}
