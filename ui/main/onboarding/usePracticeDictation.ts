// The wizard's practice dictation: one real recording without sign-in, streamed to the relay with
// a demo token when one is given (formatted), else uploaded to the anonymous demo endpoint at the
// stop. Never kept in the history, never pasted, no overlay.
import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand, listenEvent, type UnlistenFn } from "../../shell/bridge";
import { safeUnlisten } from "../../shell/errorReporting";
import {
  handleRelayTransportEvent,
  readRecordingStartResult,
  resolveStreamingRelay,
  shellDictationServices,
  VoiceRelayClient,
  waitForPcmDelivery,
} from "../../dictation";
import { classifyDemoError, requestVoiceDemoToken, transcribeDemoRecording } from "./demoApi";

export const PRACTICE_AUTO_STOP_MS = 85000;
export type PracticePhase = "idle" | "recording" | "processing" | "done" | "error";
export type PracticeErrorKind = "noSpeech" | "rateLimited" | "generic";

export interface PracticeDictation {
  phase: PracticePhase;
  text: string;
  errorKind: PracticeErrorKind | null;
  toggle(): void;
}

interface StopAnswer {
  file_path?: unknown;
  raw_file_path?: unknown;
  final_pcm_frame?: unknown;
  final_pcm_frame_sequence?: unknown;
  last_pcm_sequence?: unknown;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const text = (value: unknown) => (typeof value === "string" && value.length > 0 ? value : null);

export function usePracticeDictation({ active, onSuccess }: { active: boolean; onSuccess: () => void }): PracticeDictation {
  const [phase, setPhaseState] = useState<PracticePhase>("idle");
  const [resultText, setResultText] = useState("");
  const [errorKind, setErrorKind] = useState<PracticeErrorKind | null>(null);
  const phaseRef = useRef<PracticePhase>("idle");
  const setPhase = (next: PracticePhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  };
  const onSuccessRef = useRef(onSuccess);
  onSuccessRef.current = onSuccess;

  const client = useRef<VoiceRelayClient | null>(null);
  const subscription = useRef<Promise<UnlistenFn> | null>(null);
  const lastSequence = useRef(-1);
  const generation = useRef(0);
  const starting = useRef(false);
  const stopping = useRef(false);
  const unmounted = useRef(false);
  const autoStop = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const clearAutoStop = () => {
    if (autoStop.current !== undefined) clearTimeout(autoStop.current);
    autoStop.current = undefined;
  };

  const unsubscribe = () => {
    const pending = subscription.current;
    subscription.current = null;
    if (pending) void safeUnlisten(pending, "audio-pcm-frame");
  };

  const tearDownStream = () => {
    generation.current += 1;
    unsubscribe();
    client.current?.abort();
    client.current = null;
    lastSequence.current = -1;
  };

  const cancelRecording = () => {
    invokeCommand("cancel_recording").catch(() => undefined);
  };

  const stop = useCallback(async () => {
    clearAutoStop();
    if (phaseRef.current !== "recording" || stopping.current) return;
    stopping.current = true;
    setPhase("processing");
    let current = client.current;
    let result: StopAnswer | null = null;
    try {
      try {
        const answer = await invokeCommand<unknown>("stop_recording");
        result = answer && typeof answer === "object" ? (answer as StopAnswer) : {};
      } catch {
        result = null;
      }
      if (result && current) {
        const finalSequence = num(result.final_pcm_frame_sequence);
        const target = finalSequence !== null ? finalSequence - 1 : num(result.last_pcm_sequence);
        if (target !== null && !(await waitForPcmDelivery(() => lastSequence.current, target))) {
          current.abort();
          if (client.current === current) client.current = null;
          current = null;
        }
        const finalFrame = text(result.final_pcm_frame);
        if (current && finalFrame) current.pushFrame(finalFrame);
      }
      unsubscribe();
      const filePath = result ? text(result.file_path) : null;
      let outcome: { failed: true } | { failed: false; text: string; noSpeech: boolean };
      try {
        if (current) {
          try {
            const relay = await current.stop({ enhancementMode: "formatted" });
            outcome = { failed: false, text: relay.text.trim(), noSpeech: relay.status === "noise" };
          } catch {
            current.abort();
            outcome = filePath !== null ? { failed: false, text: await transcribeDemoRecording(filePath), noSpeech: false } : { failed: true };
          } finally {
            if (client.current === current) client.current = null;
          }
        } else {
          outcome = filePath !== null ? { failed: false, text: await transcribeDemoRecording(filePath), noSpeech: false } : { failed: true };
        }
      } catch (error) {
        if (!unmounted.current) {
          setErrorKind(classifyDemoError(error));
          setPhase("error");
        }
        return;
      }
      if (unmounted.current) return;
      if (outcome.failed) {
        setErrorKind("generic");
        setPhase("error");
      } else if (outcome.noSpeech || !outcome.text) {
        setErrorKind("noSpeech");
        setPhase("error");
      } else {
        setResultText(outcome.text);
        setErrorKind(null);
        setPhase("done");
        onSuccessRef.current();
      }
    } finally {
      if (result) {
        const file = text(result.file_path);
        const raw = text(result.raw_file_path);
        if (file) invokeCommand("delete_recording_file", { filePath: file }).catch(() => undefined);
        if (raw) invokeCommand("delete_recording_file", { filePath: raw }).catch(() => undefined);
      }
      stopping.current = false;
    }
  }, []);

  const start = useCallback(async () => {
    if (starting.current || phaseRef.current === "recording" || phaseRef.current === "processing") return;
    starting.current = true;
    const own = ++generation.current;
    const stale = () => generation.current !== own || unmounted.current;
    setErrorKind(null);
    setResultText("");
    try {
      let token: string | null = null;
      let relayUrl: string | null = null;
      try {
        const answer = await requestVoiceDemoToken();
        token = answer.token;
        // The token goes only to a relay address the signed-in dictation would accept.
        relayUrl = resolveStreamingRelay("realtime", answer.relayUrl, shellDictationServices.relayBuildSettings());
      } catch (error) {
        if (classifyDemoError(error) === "rateLimited") {
          if (!stale()) {
            setErrorKind("rateLimited");
            setPhase("error");
          }
          return;
        }
        console.warn("Practice dictation goes on without streaming", error);
      }
      if (stale()) return;
      const streaming = relayUrl !== null && relayUrl !== "" && !!token;
      let sampleRate: number;
      try {
        sampleRate = readRecordingStartResult(await invokeCommand("start_recording", { streamPcm: streaming })).sampleRate;
      } catch (error) {
        if (errorText(error).includes("Already recording")) {
          await invokeCommand("cancel_recording").catch(() => undefined);
        }
        if (!stale()) {
          setErrorKind("generic");
          setPhase("error");
        }
        return;
      }
      if (stale()) {
        cancelRecording();
        return;
      }
      if (streaming && relayUrl && token) {
        const next = new VoiceRelayClient({
          relayUrl,
          sampleRate: sampleRate > 0 ? sampleRate : 16000,
          token,
          maxConnectAttempts: 3,
          reconnectDelayMs: 250,
          onTransportEvent: (event) => handleRelayTransportEvent(event, shellDictationServices.reportRelayTransportAnomaly),
        });
        lastSequence.current = -1;
        const pending = listenEvent<{ data?: unknown; sequence?: unknown }>("audio-pcm-frame", (event) => {
          const currentClient = client.current;
          const payload = event.payload;
          if (!currentClient || !payload) return;
          if (typeof payload.sequence === "number") {
            if (payload.sequence !== lastSequence.current + 1) {
              currentClient.abort();
              client.current = null;
              return;
            }
            lastSequence.current = payload.sequence;
          }
          if (typeof payload.data === "string") currentClient.pushFrame(payload.data);
        });
        await pending;
        if (stale()) {
          void safeUnlisten(pending, "audio-pcm-frame");
          next.abort();
          cancelRecording();
          return;
        }
        client.current = next;
        subscription.current = pending;
        next.start().catch(() => {
          if (client.current === next) client.current = null;
          next.abort();
        });
      }
      setPhase("recording");
      clearAutoStop();
      autoStop.current = setTimeout(() => void stop(), PRACTICE_AUTO_STOP_MS);
    } catch (error) {
      console.warn("Practice dictation failed to start", error);
      cancelRecording();
      tearDownStream();
      if (!unmounted.current) {
        setErrorKind("generic");
        setPhase("error");
      }
    } finally {
      starting.current = false;
    }
  }, [stop]);

  const toggle = useCallback(() => {
    if (starting.current) return;
    const now = phaseRef.current;
    if (now === "recording") void stop();
    else if (now !== "processing") void start();
  }, [start, stop]);

  const toggleRef = useRef(toggle);
  toggleRef.current = toggle;

  // While the practice step shows: the dictation hotkey toggles the practice.
  useEffect(() => {
    if (!active) return;
    invokeCommand("ensure_hotkey_modifier_listener").catch(() => undefined);
    const pending = listenEvent("recording-toggle-requested", () => toggleRef.current());
    return () => void safeUnlisten(pending, "recording-toggle-requested");
  }, [active]);

  // Leaving the step ends what is under way (a stop already running still sets its outcome).
  useEffect(() => {
    if (active) return;
    if (phaseRef.current === "recording" || phaseRef.current === "processing" || starting.current) {
      clearAutoStop();
      tearDownStream();
      cancelRecording();
      setPhase("idle");
    }
  }, [active]);

  useEffect(() => {
    unmounted.current = false;
    return () => {
      unmounted.current = true;
      clearAutoStop();
      tearDownStream();
      // Also when nothing seems under way: a native recording whose start was never taken up
      // here must not outlive the wizard.
      cancelRecording();
    };
  }, []);

  return { phase, text: resultText, errorKind, toggle };
}
