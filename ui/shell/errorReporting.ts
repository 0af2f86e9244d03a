// Error reporting to the remote service, configured from the build settings; everything here is
// a no-op until `initErrorReporting` started the client with options. The client is loaded only
// then: setting up its modules held back every page's first paint by about 10 ms, also in builds
// that report nothing.
import type { ErrorReportingOptions } from "./buildSettings";
import { invokeCommand, type UnlistenFn } from "./bridge";
import { errorMessage } from "./bridgeErrors";
import type { RecordingFlowEvent } from "./recordingFlowLog";
import type { ReportingClient as Client } from "./reportingClient";
import { loadRuntimeInfo } from "./runtimeInfo";
import { shellTheme } from "./shellTheme";

const flushTimeoutMs = 500;
const attachedFlowEvents = 40;

// The started client; what is reported before it has loaded waits for it, in order.
let client: Promise<Client> | null = null;

export function isErrorReportingStarted(): boolean {
  return client !== null;
}

export function initErrorReporting(options: ErrorReportingOptions | null): void {
  if (client || !options) return;
  client = import("./reportingClient").then(({ startReportingClient }) => startReportingClient(options));
}

// Runs `report` with the client once it has loaded; nothing when reporting is off.
function withClient(report: (Sentry: Client) => void): void {
  void client?.then(report);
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
  withClient((Sentry) =>
    Sentry.withScope((scope) => {
      if (errorInfo?.componentStack) scope.setContext("react", { componentStack: errorInfo.componentStack });
      Sentry.captureException(error, { mechanism: { type: "react.root", handled } });
    }),
  );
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
  const reported = user ? (user.email ? { id: String(user.id), email: user.email } : { id: String(user.id) }) : null;
  withClient((Sentry) => Sentry.setUser(reported));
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
  if (!client) return;
  const [Sentry, runtime, diagnostics] = await Promise.all([client, loadRuntimeInfo(), readPasteDiagnostics()]);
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
  if (!isRelayTransportAnomaly(event) || !client) return;
  const [Sentry, runtime] = await Promise.all([client, loadRuntimeInfo()]);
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
    withClient((Sentry) =>
      Sentry.addBreadcrumb({
        level: "warning",
        message: `safeUnlisten: failed to detach "${eventName}" listener during teardown`,
        data: { error: errorMessage(error) },
      }),
    );
  }
}
