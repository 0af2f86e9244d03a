// The three-state view of one recording that the controller keeps and mirrors to the tray.

export type RecordingState = "idle" | "recording" | "transcribing";

export type RecordingStateEvent =
  | { type: "START_RECORDING" }
  | { type: "STOP_RECORDING" }
  | { type: "TRANSCRIPTION_COMPLETE"; text?: string }
  | { type: "TRANSCRIPTION_ERROR"; error?: string }
  | { type: "CANCEL" };

export type RecordingStateListener = (state: RecordingState, event: RecordingStateEvent) => void;

export interface RecordingStateMachine {
  getState(): RecordingState;
  send(event: RecordingStateEvent): void;
  subscribe(listener: RecordingStateListener): () => void;
}

export function nextRecordingState(state: RecordingState, event: RecordingStateEvent): RecordingState {
  switch (state) {
    case "idle":
      return event.type === "START_RECORDING" ? "recording" : state;
    case "recording":
      if (event.type === "STOP_RECORDING") return "transcribing";
      if (event.type === "CANCEL") return "idle";
      return state;
    case "transcribing":
      return event.type === "TRANSCRIPTION_COMPLETE" ||
        event.type === "TRANSCRIPTION_ERROR" ||
        event.type === "CANCEL"
        ? "idle"
        : state;
  }
}

export function createRecordingStateMachine(initial: RecordingState = "idle"): RecordingStateMachine {
  let state = initial;
  const listeners = new Set<RecordingStateListener>();
  return {
    getState: () => state,
    send(event) {
      const next = nextRecordingState(state, event);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener(state, event);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
