// The reporting service's client, loaded by errorReporting.ts once reporting starts.
import * as Sentry from "@sentry/browser";
import type { ErrorReportingOptions } from "./buildSettings";

export function startReportingClient(options: ErrorReportingOptions) {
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
  // Named one by one, so the build keeps only what is used of the client.
  return {
    withScope: Sentry.withScope,
    captureException: Sentry.captureException,
    captureMessage: Sentry.captureMessage,
    setUser: Sentry.setUser,
    addBreadcrumb: Sentry.addBreadcrumb,
    flush: Sentry.flush,
  };
}

export type ReportingClient = ReturnType<typeof startReportingClient>;
