// Error reporting to the remote service, configured from the build settings; everything here is
// a no-op until `initErrorReporting` started the client with options.
import * as Sentry from "@sentry/browser";
import type { ErrorReportingOptions } from "./buildSettings";
import { invokeCommand, type UnlistenFn } from "./bridge";
import { errorMessage } from "./bridgeErrors";
import type { RecordingFlowEvent } from "./recordingFlowLog";
import { loadRuntimeInfo } from "./runtimeInfo";
import { shellTheme } from "./shellTheme";

const flushTimeoutMs = 500;
const attachedFlowEvents = 40;

let started = false;

export function isErrorReportingStarted(): boolean {
  return started;
}

export function initErrorReporting(options: ErrorReportingOptions | null): void {
  if (started || !options) return;
  const integrations = [];
  // A build whose rates are 0 leaves tracing and replay out of its bundle altogether.
  if (__VUMO_SHIPS_REPORTING_TRACING__ && options.tracesSampleRate > 0)
    integrations.push(Sentry.browserTracingIntegration());
  if (__VUMO_SHIPS_REPORTING_REPLAY__ && (options.replaysSessionSampleRate > 0 || options.replaysOnErrorSampleRate > 0)) {
    integrations.push(Sentry.replayIntegration({ maskAllText: true, maskAllInputs: true, blockAllMedia: true }));
  }
  Sentry.init({
    dsn: options.dsn,
    environment: options.environment,
    release: options.release,
    integrations,
    tracesSampleRate: options.tracesSampleRate,
    replaysSessionSampleRate: options.replaysSessionSampleRate,
    replaysOnErrorSampleRate: options.replaysOnErrorSampleRate,
    sendDefaultPii: false,
    // The attached flow events carry their details a few levels down; keep them whole.
    normalizeDepth: 8,
  });
  started = true;
}

interface ReactErrorInfo {
  componentStack?: string | null;
}

export interface RootErrorHandlers {
  onUncaughtError: (error: unknown, errorInfo?: ReactErrorInfo) => void;
  onCaughtError: (error: unknown, errorInfo?: ReactErrorInfo) => void;
  onRecoverableError: (error: unknown, errorInfo?: ReactErrorInfo) => void;
}

function reportComponentError(error: unknown, errorInfo: ReactErrorInfo | undefined, handled: boolean): void {
  Sentry.withScope((scope) => {
    if (errorInfo?.componentStack) scope.setContext("react", { componentStack: errorInfo.componentStack });
    Sentry.captureException(error, { mechanism: { type: "react.root", handled } });
  });
}

export function createRootErrorHandlers(options: ErrorReportingOptions | null): RootErrorHandlers | null {
  if (!options) return null;
  return {
    onUncaughtError: (error, info) => reportComponentError(error, info, false),
    onCaughtError: (error, info) => reportComponentError(error, info, true),
    onRecoverableError: (error, info) => reportComponentError(error, info, true),
  };
}

export interface ReportedUser {
  id: string | number;
  email?: string | null;
}

export function setErrorReportingUser(user: ReportedUser | null | undefined): void {
  if (!started) return;
  if (!user) {
    Sentry.setUser(null);
    return;
  }
  Sentry.setUser(user.email ? { id: String(user.id), email: user.email } : { id: String(user.id) });
}

export interface FocusedAppInfo {
  appName?: string | null;
  bundleId?: string | null;
  websiteDomain?: string | null;
}

export interface PasteFallbackReportInput {
  reason: "timeout" | "error";
  transcriptionLength: number;
  errorMessage?: string | null;
  focusedApp?: FocusedAppInfo | null;
  recordingFlowEvents: RecordingFlowEvent[];
}

interface PasteDiagnosticsContext {
  pasteStrategy: string;
  currentInputSourceId: string;
  currentInputSourceIsIme: boolean;
  clipboardRestoreDelayMs: number;
  willSwitchToQwerty: boolean;
}

async function readPasteDiagnostics(): Promise<PasteDiagnosticsContext> {
  let raw: Record<string, unknown> = {};
  try {
    const answer = await invokeCommand<unknown>("get_paste_diagnostics");
    if (answer && typeof answer === "object") raw = answer as Record<string, unknown>;
  } catch {
    // Diagnostics unavailable: the defaults below.
  }
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  const flag = (value: unknown) => (typeof value === "boolean" ? value : false);
  return {
    pasteStrategy: text(raw.pasteStrategy),
    currentInputSourceId: text(raw.currentInputSourceId),
    currentInputSourceIsIme: flag(raw.currentInputSourceIsIme),
    clipboardRestoreDelayMs: typeof raw.clipboardRestoreDelayMs === "number" ? raw.clipboardRestoreDelayMs : 0,
    willSwitchToQwerty: flag(raw.willSwitchToQwerty),
  };
}

export async function reportPasteFallback(input: PasteFallbackReportInput): Promise<void> {
  if (!started) return;
  const [runtime, diagnostics] = await Promise.all([loadRuntimeInfo(), readPasteDiagnostics()]);
  const flowEvents = input.recordingFlowEvents.slice(-attachedFlowEvents);
  const focused = input.focusedApp ?? {};
  Sentry.withScope((scope) => {
    scope.setLevel("warning");
    scope.setTag("report_type", "paste_fallback");
    scope.setTag("app_client", "desktop");
    scope.setTag("paste_reason", input.reason);
    if (focused.bundleId) scope.setTag("focused_bundle_id", focused.bundleId);
    if (diagnostics.currentInputSourceId) scope.setTag("input_source_id", diagnostics.currentInputSourceId);
    scope.setContext("desktop_runtime", { version: runtime.version, target: runtime.target, arch: runtime.arch });
    scope.setContext("desktop_paste_fallback", {
      appDisplayName: shellTheme.appDisplayName,
      currentHash: window.location.hash,
      userAgent: navigator.userAgent,
      reason: input.reason,
      errorMessage: input.errorMessage ?? "",
      lastTranscriptionLength: input.transcriptionLength,
      recordingFlowEventCount: flowEvents.length,
      sentAt: new Date().toISOString(),
    });
    scope.setContext("focused_app", {
      appName: focused.appName ?? "",
      bundleId: focused.bundleId ?? "",
      websiteDomain: focused.websiteDomain ?? "",
    });
    scope.setContext("paste_diagnostics", { ...diagnostics });
    scope.setContext("recording_flow", { events: flowEvents });
    Sentry.captureMessage("Desktop paste fallback", "warning");
  });
  await Sentry.flush(flushTimeoutMs);
}

export interface VoiceRelayTransportEventLike {
  type: string;
  occurredAtMs: number;
  snapshot: Record<string, unknown>;
}

const ALWAYS_ANOMALOUS = new Set(["stop_ack_delayed", "start_timeout", "final_timeout", "socket_error"]);

export function isRelayTransportAnomaly(event: VoiceRelayTransportEventLike): boolean {
  if (ALWAYS_ANOMALOUS.has(event.type)) return true;
  if (event.type !== "socket_closed") return false;
  return event.snapshot.closeCode !== 1000 || event.snapshot.closeWasClean === false;
}

export async function reportRelayTransportAnomaly(event: VoiceRelayTransportEventLike): Promise<void> {
  if (!isRelayTransportAnomaly(event) || !started) return;
  const runtime = await loadRuntimeInfo();
  Sentry.withScope((scope) => {
    scope.setLevel("warning");
    scope.setTag("report_type", "voice_relay_transport");
    scope.setTag("transport_event", event.type);
    scope.setTag("client_session_id", String(event.snapshot.clientSessionId ?? ""));
    scope.setTag("app_client", "desktop");
    scope.setContext("desktop_runtime", { version: runtime.version, target: runtime.target, arch: runtime.arch });
    scope.setContext("voice_relay_transport", {
      eventType: event.type,
      occurredAt: new Date(event.occurredAtMs).toISOString(),
      ...event.snapshot,
    });
    Sentry.captureMessage("Desktop voice relay transport anomaly", "warning");
  });
  await Sentry.flush(flushTimeoutMs);
}


// Detaches a native-event listener during teardown; a failure only leaves a breadcrumb.
export async function safeUnlisten(
  pending: Promise<UnlistenFn | (() => unknown)> | UnlistenFn | (() => unknown),
  eventName: string,
): Promise<void> {
  try {
    const unlisten = await pending;
    await unlisten();
  } catch (error) {
    Sentry.addBreadcrumb({
      level: "warning",
      message: `safeUnlisten: failed to detach "${eventName}" listener during teardown`,
      data: { error: errorMessage(error) },
    });
  }
}
