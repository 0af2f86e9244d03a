// The main window's dictation flow: one per main window, fed the window's current inputs.
import { useEffect, useRef, useState } from "react";
import { DictationFlow, type DictationFlowInputs, type DictationFlowOutputs, type DictationMode } from "./dictationFlow";

export interface DictationFlowHandle extends DictationFlowOutputs {
  toggleDictation(mode?: DictationMode): Promise<void>;
  handleToggleRequested(mode: DictationMode): Promise<void>;
  handleRecordingReleased(mode: DictationMode): Promise<void>;
  forgetMicrophoneFallbackNotice(): void;
}

export function useDictationFlow(inputs: DictationFlowInputs): DictationFlowHandle {
  const flowRef = useRef<DictationFlow | null>(null);
  flowRef.current ??= new DictationFlow(inputs);
  const flow = flowRef.current;
  const [outputs, setOutputs] = useState<DictationFlowOutputs>(flow.getOutputs());

  useEffect(() => {
    flow.setInputs(inputs);
  });

  useEffect(() => {
    const stop = flow.onOutputs(setOutputs);
    flow.attach();
    return () => {
      stop();
      flow.dispose();
    };
  }, [flow]);

  return {
    ...outputs,
    toggleDictation: (mode) => flow.toggleDictation(mode),
    handleToggleRequested: (mode) => flow.handleToggleRequested(mode),
    handleRecordingReleased: (mode) => flow.handleRecordingReleased(mode),
    forgetMicrophoneFallbackNotice: () => flow.forgetMicrophoneFallbackNotice(),
  };
}
