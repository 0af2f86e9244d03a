// The wizard's practice dictation: one real recording without sign-in, streamed to the relay with
// a demo token when one is given (formatted), else uploaded to the anonymous demo endpoint at the
// stop. It records through the dictation's own recording controller and relay session, but is
// never kept in the history, never pasted and never shown outside the wizard.
import { listenEvent, type UnlistenFn } from "../../shell/bridge";
import { safeUnlisten } from "../../shell/errorReporting";
import {
  discardFiles,
  RecordingController,
  RelaySession,
  resolveStreamingRelay,
  type StoppedRecording,
} from "../../dictation";
import { classifyDemoError, requestVoiceDemoToken } from "./demoApi";
import { practiceDictationServices } from "./practiceServices";
import { readPracticeTranscript, type PracticeTranscript } from "./practiceTranscript";

export const PRACTICE_AUTO_STOP_MS = 85000;
const DEFAULT_STREAM_RATE = 16000;

export type PracticePhase = "idle" | "recording" | "processing" | "done" | "error";
export type PracticeErrorKind = "noSpeech" | "rateLimited" | "generic";

export interface PracticeState {
  phase: PracticePhase;
  text: string;
  errorKind: PracticeErrorKind | null;
}

export const initialPracticeState: PracticeState = { phase: "idle", text: "", errorKind: null };

export interface PracticeHost {
  changed(state: PracticeState): void;
  succeeded(): void;
}

interface DemoStream {
  relayUrl: string;
  token: string;
}

// The relay and token of a streamed practice, null to record for the upload alone, or
// "rateLimited" when the practice must not record at all.
async function requestDemoStream(): Promise<DemoStream | null | "rateLimited"> {
  try {
    const answer = await requestVoiceDemoToken();
    // The token goes only to a relay address the signed-in dictation would accept.
    const relayUrl = resolveStreamingRelay("realtime", answer.relayUrl, practiceDictationServices.relayBuildSettings());
    return relayUrl && answer.token ? { relayUrl, token: answer.token } : null;
  } catch (error) {
    if (classifyDemoError(error) === "rateLimited") return "rateLimited";
    console.warn("Practice dictation goes on without streaming", error);
    return null;
  }
}

export class PracticeSession {
  private state: PracticeState = initialPracticeState;
  private readonly controller = new RecordingController({ showOutside: false, adoptRunningRecording: false });
  private readonly relay = new RelaySession(() => practiceDictationServices);
  private pcmSubscription: Promise<UnlistenFn> | null = null;
  // Moves on with every start and teardown: a start that was overtaken releases what it opened.
  private generation = 0;
  private starting = false;
  private stopping = false;
  private unmounted = false;
  private autoStop: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly host: PracticeHost) {}

  attach(): void {
    this.unmounted = false;
    this.controller.attach();
  }

  // The wizard went away: nothing of the practice may outlive it, whatever seemed under way.
  dispose(): void {
    this.unmounted = true;
    this.clearAutoStop();
    this.tearDownStream();
    void this.controller.cancel();
    this.controller.dispose();
  }

  toggle(): void {
    if (this.starting) return;
    const phase = this.state.phase;
    if (phase === "recording") void this.stop();
    else if (phase !== "processing") void this.start();
  }

  // The practice step was left: what is under way ends (a stop already running still sets its outcome).
  deactivate(): void {
    const phase = this.state.phase;
    if (phase !== "recording" && phase !== "processing" && !this.starting) return;
    this.clearAutoStop();
    this.tearDownStream();
    void this.controller.cancel();
    this.set({ phase: "idle" });
  }

  async start(): Promise<void> {
    const phase = this.state.phase;
    if (this.starting || phase === "recording" || phase === "processing") return;
    this.starting = true;
    const own = ++this.generation;
    const stale = () => this.generation !== own || this.unmounted;
    this.set({ errorKind: null, text: "" });
    try {
      const stream = await requestDemoStream();
      if (stream === "rateLimited") {
        if (!stale()) this.fail("rateLimited");
        return;
      }
      if (stale()) return;
      const sampleRate = await this.controller.startRecording({ streamPcm: stream !== null });
      if (sampleRate === false) {
        if (!stale()) this.fail("generic");
        return;
      }
      if (stale()) {
        void this.controller.cancel();
        return;
      }
      if (stream && !(await this.openStream(stream, sampleRate > 0 ? sampleRate : DEFAULT_STREAM_RATE, stale))) return;
      this.set({ phase: "recording" });
      this.clearAutoStop();
      this.autoStop = setTimeout(() => void this.stop(), PRACTICE_AUTO_STOP_MS);
    } catch (error) {
      console.warn("Practice dictation failed to start", error);
      void this.controller.cancel();
      this.tearDownStream();
      if (!this.unmounted) this.fail("generic");
    } finally {
      this.starting = false;
    }
  }

  async stop(): Promise<void> {
    this.clearAutoStop();
    if (this.state.phase !== "recording" || this.stopping) return;
    this.stopping = true;
    this.set({ phase: "processing" });
    const client = this.relay.active;
    let result: StoppedRecording | null = null;
    try {
      result = await this.controller.stopRecording();
      const kept = result && client ? await this.relay.finishFrames(client, result) : client;
      this.unsubscribe();
      let transcript: PracticeTranscript;
      try {
        transcript = await readPracticeTranscript(this.relay, kept, result);
      } catch (error) {
        if (!this.unmounted) this.fail(classifyDemoError(error));
        return;
      }
      if (!this.unmounted) this.finish(transcript);
    } finally {
      // The native side keeps the files until the practice is done with them.
      if (result) void discardFiles(result);
      this.stopping = false;
    }
  }

  // Subscribes to the PCM frames and opens the relay; false when the start was overtaken meanwhile
  // (the recording is then cancelled).
  private async openStream({ relayUrl, token }: DemoStream, sampleRate: number, stale: () => boolean): Promise<boolean> {
    const pending = listenEvent<{ data?: unknown; sequence?: unknown }>("audio-pcm-frame", (event) =>
      this.relay.onPcmFrame(event.payload),
    );
    await pending;
    if (stale()) {
      void safeUnlisten(pending, "audio-pcm-frame");
      void this.controller.cancel();
      return false;
    }
    this.pcmSubscription = pending;
    this.relay.open({ relayUrl, sampleRate, token });
    return true;
  }

  private finish(transcript: PracticeTranscript): void {
    if (transcript.failed) {
      this.fail("generic");
    } else if (transcript.noSpeech || !transcript.text) {
      this.fail("noSpeech");
    } else {
      this.set({ text: transcript.text, errorKind: null, phase: "done" });
      this.controller.completeTranscription(transcript.text);
      this.host.succeeded();
    }
  }

  private fail(kind: PracticeErrorKind): void {
    this.set({ errorKind: kind, phase: "error" });
    this.controller.failTranscription(kind);
  }

  private tearDownStream(): void {
    this.generation += 1;
    this.unsubscribe();
    this.relay.cancel();
  }

  private unsubscribe(): void {
    const pending = this.pcmSubscription;
    this.pcmSubscription = null;
    if (pending) void safeUnlisten(pending, "audio-pcm-frame");
  }

  private clearAutoStop(): void {
    if (this.autoStop !== undefined) clearTimeout(this.autoStop);
    this.autoStop = undefined;
  }

  private set(partial: Partial<PracticeState>): void {
    this.state = { ...this.state, ...partial };
    this.host.changed(this.state);
  }
}
