// The microphone picker's pure parts: pairing the native devices with the web view's inputs for
// the meters, the dialog's rows, matching a stored choice to the list (and rewriting stale ones),
// and the meter's bars.

export interface AudioInputDevice {
  name: string;
  is_default: boolean;
}

export interface BrowserAudioInput {
  deviceId: string;
  label: string;
}

export interface MicrophoneOption {
  deviceId: string;
  label: string;
  isRecommended: boolean;
  isBluetooth: boolean;
  // The browser input to meter; null meters the system default input (no browser input has the
  // device's name). Left out, the device id itself is metered.
  meterDeviceId?: string | null;
}

export interface MicrophonePickerOption {
  deviceId: string | null;
  name: string;
  label: string | null;
  sublabel: string;
  isRecommended: boolean;
  meterDeviceId: string | null;
}

export type MicrophoneChangeReason = "user" | "migration";

export interface StoredMicrophone {
  id: string | null;
  label: string | null;
}

// "耳機" (earphones) and "藍牙" (Bluetooth), escaped: the script bundle stays ASCII-only.
const bluetoothPattern = /bluetooth|airpods|wireless|\u8033\u6a5f|\u85cd\u7259/i;

export function isBluetoothName(name: string): boolean {
  return bluetoothPattern.test(name);
}

export function findMeterDeviceId(name: string, inputs: readonly BrowserAudioInput[]): string | null {
  if (!name) return null;
  const exact = inputs.find((input) => input.label === name);
  if (exact) return exact.deviceId;
  const partial = inputs.find(
    (input) => input.deviceId !== "default" && input.deviceId !== "communications" && input.label.includes(name),
  );
  return partial ? partial.deviceId : null;
}

export function toMicrophoneOptions(
  devices: readonly AudioInputDevice[],
  inputs: readonly BrowserAudioInput[],
): MicrophoneOption[] {
  return devices.map((device) => ({
    deviceId: device.name,
    label: device.name,
    isRecommended: device.is_default,
    isBluetooth: isBluetoothName(device.name),
    meterDeviceId: findMeterDeviceId(device.name, inputs),
  }));
}

export function referenceDevice(options: readonly MicrophoneOption[]): MicrophoneOption | null {
  return options.find((option) => option.isRecommended) ?? options[0] ?? null;
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export function buildMicrophonePickerOptions(
  options: readonly MicrophoneOption[],
  t: Translate,
): MicrophonePickerOption[] {
  const reference = referenceDevice(options);
  const automatic: MicrophonePickerOption = {
    deviceId: null,
    name: reference ? t("mic.autoDetect", { device: reference.label }) : t("mic.systemDefault"),
    label: null,
    sublabel: t("mic.systemDefault"),
    isRecommended: false,
    meterDeviceId: null,
  };
  const rows = options.map((option) => ({
    deviceId: option.deviceId,
    name: option.label,
    label: option.deviceId === "default" || option.label.trim() === "" ? null : option.label,
    sublabel: option.isBluetooth ? t("mic.bluetooth") : option.isRecommended ? t("mic.recommended") : "",
    isRecommended: option.isRecommended,
    meterDeviceId: option.meterDeviceId === undefined ? option.deviceId : option.meterDeviceId,
  }));
  return [automatic, ...rows];
}

const folded = (text: string) => text.trim().toLocaleLowerCase();

export function isLegacyLabel(stored: StoredMicrophone): boolean {
  return stored.label !== null && folded(stored.label) === "external microphone" && stored.id !== stored.label;
}

export function matchStoredMicrophone(
  options: readonly MicrophoneOption[],
  stored: StoredMicrophone,
): MicrophoneOption | null {
  const byId = options.find((option) => option.deviceId === stored.id);
  if (byId) return byId;
  const label = folded(stored.label ?? "");
  if (!label) return null;
  const byLabel = options.find((option) => folded(option.label) === label);
  if (byLabel) return byLabel;
  if (label === "airpods") {
    const airpods = options.filter((option) => option.label.toLocaleLowerCase().includes("airpods"));
    if (airpods.length === 1) return airpods[0];
  }
  return null;
}

// The rewrite a stored choice needs against the current list, or null when it is fine as it is.
export function migrationFor(
  options: readonly MicrophoneOption[],
  stored: StoredMicrophone,
): StoredMicrophone | null {
  if (stored.label === null) return null;
  const matched = matchStoredMicrophone(options, stored);
  if (matched) {
    return matched.deviceId !== stored.id || matched.label !== stored.label
      ? { id: matched.deviceId, label: matched.label }
      : null;
  }
  if (options.length > 0 && isLegacyLabel(stored)) return { id: null, label: null };
  return null;
}

// ---- the level meter ----

export const meterFftSize = 256;
const peakDecay = 0.72;
const gain = 2.6;

// Bar levels from one read of the analyser's byte frequency data: the lower half of the bins,
// spread over the bars.
export function meterBars(frequencies: ArrayLike<number>, bars: number): number[] {
  const binCount = frequencies.length;
  const n = Math.min(binCount, Math.max(bars, Math.floor(binCount * 0.5)));
  const levels: number[] = [];
  for (let s = 0; s < bars; s++) {
    const start = Math.floor((s * n) / bars);
    const end = Math.max(start + 1, Math.floor(((s + 1) * n) / bars));
    let sum = 0;
    let count = 0;
    for (let i = start; i < end && i < binCount; i++) {
      sum += frequencies[i];
      count++;
    }
    const average = count > 0 ? sum / count : 0;
    levels.push(Math.min(1, Math.max(0, (average / 255) * gain)));
  }
  return levels;
}

export function holdPeaks(previous: readonly number[], next: readonly number[]): number[] {
  return next.map((value, i) => Math.max((previous[i] ?? 0) * peakDecay, value));
}

export function barCount(bars: number): number {
  return Math.max(1, Math.floor(bars));
}

// MicLevelBars: 3 px at rest, 16 px at full level.
export function barHeight(level: number): number {
  return 3 + Math.min(1, Math.max(0, level)) * 13;
}
