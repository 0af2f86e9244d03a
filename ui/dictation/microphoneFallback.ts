// The chosen microphone and what happens when the recorder falls back from it: the choice is
// cleared once (unless the user changed it meanwhile), the window shows the system default until
// the settings have saved that, and the user is told once per missing device.
import type { DeviceFallback } from "./recordingController";
import type { DictationSettings } from "./services";
import { showNotice } from "./output";

export interface MicrophoneDisplay {
  deviceId: string | null;
  deviceLabel: string | null;
}

export type Translate = (key: string, params?: Record<string, unknown>) => string;

// The choice a dictation started with; the revision tells a later change of the same values apart.
export interface MicSnapshot {
  deviceId: string | null;
  label: string | undefined;
  revision: number;
}

export interface MicrophoneFallbackHost {
  updateSettings(partial: Partial<DictationSettings>): Promise<boolean>;
  t: Translate;
  display(): MicrophoneDisplay | null;
  setDisplay(display: MicrophoneDisplay | null): void;
}

export function trimmedLabel(label: string | null | undefined): string | undefined {
  const value = typeof label === "string" ? label.trim() : "";
  return value || undefined;
}

export class MicrophoneFallback {
  private mic: MicSnapshot;
  private pendingClear: { device: string; revision: number } | null = null;
  private lastNoticeDevice: string | null = null;
  private followedDefault = false;

  constructor(
    settings: DictationSettings,
    private readonly host: () => MicrophoneFallbackHost,
  ) {
    this.mic = { deviceId: settings.microphoneDeviceId, label: trimmedLabel(settings.microphoneDeviceLabel), revision: 0 };
  }

  followSettings(settings: DictationSettings): void {
    const label = trimmedLabel(settings.microphoneDeviceLabel);
    if (settings.microphoneDeviceId !== this.mic.deviceId || label !== this.mic.label) {
      this.mic = { deviceId: settings.microphoneDeviceId, label, revision: this.mic.revision + 1 };
    }
  }

  // The user picked a microphone: a later fallback from the same device is told again.
  forgetNoticeDevice(): void {
    this.lastNoticeDevice = null;
  }

  // The choice a new dictation records with.
  beginDictation(): MicSnapshot {
    const snapshot = { ...this.mic };
    this.followedDefault = snapshot.label === undefined;
    return snapshot;
  }

  // Whether the dictation in progress records from the system default input.
  get followedDefaultInput(): boolean {
    return this.followedDefault;
  }

  onDeviceFallback(fallback: DeviceFallback, snapshot: MicSnapshot): void {
    this.followedDefault = true;
    const host = this.host();
    const { requestedDevice, actualDevice } = fallback;
    const sameChoice =
      this.mic.deviceId === snapshot.deviceId &&
      this.mic.label === snapshot.label &&
      this.mic.revision === snapshot.revision;
    const clearing = this.pendingClear;
    const alreadyClearing = clearing && clearing.device === requestedDevice && clearing.revision === snapshot.revision;
    if (sameChoice && requestedDevice === snapshot.label && !alreadyClearing) {
      const pending = { device: requestedDevice, revision: snapshot.revision };
      this.pendingClear = pending;
      const display: MicrophoneDisplay = { deviceId: null, deviceLabel: null };
      host.setDisplay(display);
      const settle = () => {
        if (this.host().display() === display) this.host().setDisplay(null);
        if (this.pendingClear === pending) this.pendingClear = null;
      };
      Promise.resolve()
        .then(() => this.host().updateSettings({ microphoneDeviceId: null, microphoneDeviceLabel: null }))
        .then(settle, settle);
    }
    if (this.lastNoticeDevice !== requestedDevice) {
      this.lastNoticeDevice = requestedDevice;
      const t = host.t;
      void showNotice({
        title: t("desktop:recording.micFallbackTitle"),
        text: t("desktop:recording.micFallbackMessage", { requestedDevice, actualDevice }),
      }).then((shown) => {
        if (!shown && this.lastNoticeDevice === requestedDevice) this.lastNoticeDevice = null;
      });
    }
  }
}
