// The bundle's build mode follows the production flag, so a development build never reports
// itself as production (vite build would otherwise always use "production").
export function bundleMode(env: Record<string, string | undefined>): "production" | "development" {
  return env.VITE_VUMO_PRODUCTION_BUILD?.trim().toLowerCase() === "true" ? "production" : "development";
}

// The error reporter's tracing and session replay are shipped only when the build's rates can
// turn them on; a rate left empty or at 0 keeps them out of the bundle. A rate that does not
// read as a number ships them: the page refuses it when it starts.
export interface ShippedReportingIntegrations {
  tracing: boolean;
  replay: boolean;
}

function rateCanBeAboveZero(value: string | undefined): boolean {
  const text = value?.trim() ?? "";
  return text !== "" && !(Number(text) <= 0);
}

export function shippedReportingIntegrations(env: Record<string, string | undefined>): ShippedReportingIntegrations {
  return {
    tracing: rateCanBeAboveZero(env.VITE_VUMO_ERROR_REPORTING_TRACES_RATE),
    replay:
      rateCanBeAboveZero(env.VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE) ||
      rateCanBeAboveZero(env.VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE),
  };
}
