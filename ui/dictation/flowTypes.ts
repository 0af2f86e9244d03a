// What the main window hands the dictation flow (its inputs, the one seam for its effects) and
// what it reads back.
import type { MicrophoneDisplay, Translate } from "./microphoneFallback";
import type { RecordingControllerApi } from "./recordingController";
import type { DictationServices, DictationSettings, VoiceUsage } from "./services";

export type DictationMode = "faithful" | "formatted";

export interface DictationAuth {
  isAuthenticated: boolean;
  user: { id: number | string } | null;
  forceLogout(message: string): Promise<void> | void;
}

export interface DictationFlowInputs {
  auth: DictationAuth;
  settings: DictationSettings;
  updateSettings(partial: Partial<DictationSettings>): Promise<boolean>;
  controller: RecordingControllerApi;
  usage: VoiceUsage | null;
  refreshUsage?: () => void | Promise<unknown>;
  isCapturingHotkey: boolean;
  // The account's dictionaries as the main window has loaded them; absent until the list came.
  dictionaries?: ReadonlyArray<{ id: number; name: string }>;
  t: Translate;
  services: DictationServices;
}

export interface DictationFlowOutputs {
  dictationError: string | null;
  lastTranscription: string | null;
  microphoneDisplay: MicrophoneDisplay | null;
}
