// What the main window (and the practice dictation) use of the dictation pipeline.
export { useRecordingController } from "./useRecordingController";
export { useDictationFlow, type DictationFlowHandle } from "./useDictationFlow";
export {
  DictationFlow,
  isPushToTalkHold,
  type DictationAuth,
  type DictationFlowInputs,
  type DictationFlowOutputs,
  type DictationMode,
  type MicrophoneDisplay,
} from "./dictationFlow";
export {
  RecordingController,
  deviceSettleDelayMs,
  type RecordingControllerOptions,
  readRecordingStartResult,
  type RecordingControllerApi,
  type StartRecordingOptions,
  type StoppedRecording,
} from "./recordingController";
export { createRecordingStateMachine, type RecordingState } from "./recordingStateMachine";
export { evaluateRecordingLevels, evaluateSilence, summarizeLevelSamples, toDecibels } from "./silence";
export {
  VoiceRelayClient,
  resolveVoiceRelayConfig,
  sanitizeCloseReason,
  voiceRelayErrors,
  type TranscriptionResult,
  type VoiceRelayOptions,
  type VoiceRelayStopOptions,
  type VoiceRelayTransportEvent,
} from "./voiceRelayClient";
export { isAcceptableRelayUrl, resolveStreamingRelay } from "./relayUrlPolicy";
export { handleRelayTransportEvent, sendRelayDiagnostics } from "./relayDiagnostics";
export { streamingFallbackReason, transcribeBatch, transcribeRecording, uploadTranscription } from "./transcription";
export {
  copyTranscript,
  deliverTranscript,
  getPasteDiagnostics,
  isPasteTimeoutError,
  pasteAtCursor,
  showChromiumSafetyNetNotification,
  showNotice,
  showTranscriptNotification,
} from "./output";
export { AsyncStepTimeoutError, withStepTimeout } from "./stepTimeout";
export { waitForPcmDelivery } from "./steps";
export { RelaySession, type RelayServices } from "./relaySession";
export { discardFiles } from "./transcriptOutcome";
export {
  shellDictationServices,
  type DictationServices,
  type DictationSettings,
  type HistoryEntrySource,
  type VoiceUsage,
} from "./services";
