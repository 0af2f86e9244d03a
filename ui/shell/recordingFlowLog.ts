// The recording-flow log: the last 200 small typed events the dictation code records at every
// decision, shared with the paste-fallback report, outside observers (a DOM event) and, in
// verbose mode, the console.
import { buildSettings, type BuildSettings, isTruthyFlag } from "./buildSettings";
import { readStored, writeStored } from "./webStorage";

export type RecordingFlowDetails = Record<string, unknown>;

export interface RecordingFlowEvent {
  type: string;
  timestamp: number;
  details: RecordingFlowDetails;
}

export const recordingFlowLogLimit = 200;
export const recordingFlowDebugStorageKey = "vumo-voice.recording-flow.debug";
export const recordingFlowEventName = "vumo-recording-flow-event";
export const recordingFlowDebugHeader = "X-Vumo-Recording-Flow-Debug";

declare global {
  interface Window {
    __VUMO_RECORDING_FLOW_DEBUG_ENABLED__?: unknown;
    __VUMO_RECORDING_FLOW_DEBUG_TOGGLE_AVAILABLE__?: unknown;
  }
}

const events: RecordingFlowEvent[] = [];

function buildFlag(value: unknown): boolean {
  return value === true || (typeof value === "string" && isTruthyFlag(value));
}

export function isRecordingFlowDebugStored(): boolean {
  return readStored(recordingFlowDebugStorageKey) === "1";
}

export function isRecordingFlowVerbose(settings: BuildSettings = buildSettings): boolean {
  if (typeof window !== "undefined" && window.__VUMO_RECORDING_FLOW_DEBUG_ENABLED__ !== undefined) {
    return Boolean(window.__VUMO_RECORDING_FLOW_DEBUG_ENABLED__);
  }
  if (buildFlag(settings.debugVerbose)) return true;
  return isRecordingFlowDebugStored();
}

export function canToggleRecordingFlowDebug(settings: BuildSettings = buildSettings): boolean {
  if (typeof window !== "undefined" && window.__VUMO_RECORDING_FLOW_DEBUG_TOGGLE_AVAILABLE__ !== undefined) {
    return Boolean(window.__VUMO_RECORDING_FLOW_DEBUG_TOGGLE_AVAILABLE__);
  }
  return buildFlag(settings.devBuild);
}

export function setRecordingFlowDebug(on: boolean): void {
  // Storage unavailable: the switch stays as it was.
  writeStored(recordingFlowDebugStorageKey, on ? "1" : null);
}

export function recordingFlowDebugHeaders(): Record<string, string> | undefined {
  return isRecordingFlowVerbose() ? { [recordingFlowDebugHeader]: "1" } : undefined;
}

export function recordFlowEvent(type: string, details: RecordingFlowDetails = {}): RecordingFlowEvent {
  const event: RecordingFlowEvent = { type, timestamp: Date.now(), details };
  events.push(event);
  if (events.length > recordingFlowLogLimit) events.splice(0, events.length - recordingFlowLogLimit);
  if (typeof window !== "undefined") {
    window.dispatchEvent(new CustomEvent(recordingFlowEventName, { detail: event }));
  }
  if (isRecordingFlowVerbose()) console.info("[recording-flow]", event);
  return event;
}

export function getRecordingFlowEvents(): RecordingFlowEvent[] {
  return events.slice();
}

// Tests start every case with an empty log.
export function clearRecordingFlowEventsForTests(): void {
  events.length = 0;
}
