// Errors of failed REST calls. The body stays on the error so callers can look for their own codes.

export class ApiError extends Error {
  readonly status: number;
  readonly statusText: string;
  readonly body: unknown;

  constructor(status: number, statusText: string, body: unknown, message?: string) {
    super(message ?? `API error: ${status} ${statusText}`);
    this.name = "ApiError";
    this.status = status;
    this.statusText = statusText;
    this.body = body;
  }
}

export interface DesktopUpdateRequiredPayload {
  code: "desktop_update_required";
  minimumSupportedVersion: string;
  title: string;
  message: string;
  latestVersion?: string;
  manualDownloadUrl?: string;
}

export function isDesktopUpdateRequiredPayload(value: unknown): value is DesktopUpdateRequiredPayload {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return (
    record.code === "desktop_update_required" &&
    typeof record.minimumSupportedVersion === "string" &&
    typeof record.title === "string" &&
    typeof record.message === "string"
  );
}

// The forced-update answer (HTTP 426 with a valid payload).
export class DesktopUpdateRequiredError extends ApiError {
  readonly payload: DesktopUpdateRequiredPayload;

  constructor(status: number, statusText: string, payload: DesktopUpdateRequiredPayload) {
    super(status, statusText, payload, payload.message);
    this.name = "DesktopUpdateRequiredError";
    this.payload = payload;
  }
}

function errorCodeOf(error: unknown): unknown {
  if (!(error instanceof ApiError)) return undefined;
  const body = error.body;
  if (typeof body !== "object" || body === null || Array.isArray(body)) return undefined;
  return (body as Record<string, unknown>).error;
}

export function isActiveContextForbidden(error: unknown): boolean {
  return error instanceof ApiError && error.status === 403 && errorCodeOf(error) === "active_context_forbidden";
}

// The `error` text of a JSON error body, when it is a non-empty text.
export function apiErrorText(error: unknown): string | null {
  const code = errorCodeOf(error);
  return typeof code === "string" && code.length > 0 ? code : null;
}
