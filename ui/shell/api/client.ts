// The REST client of the web UI: base URL + path, the standard headers, errors as ApiError, the
// forced-update answer, and one repeat of a read whose organisation context the server refused.
import { clearActiveContext, getStoredActiveContextKey } from "./activeContextStore";
import {
  ApiError,
  DesktopUpdateRequiredError,
  isActiveContextForbidden,
  isDesktopUpdateRequiredPayload,
} from "./errors";

export interface TokenStorage {
  getAccessToken(): Promise<string | null>;
  setAccessToken(token: string): Promise<void>;
  clearTokens(): Promise<void>;
}

export const nullTokenStorage: TokenStorage = {
  getAccessToken: async () => null,
  setAccessToken: async () => undefined,
  clearTokens: async () => undefined,
};

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

export interface ApiClientOptions {
  baseUrl: string;
  tokenStorage: TokenStorage;
  getDefaultHeaders?: () => Promise<Record<string, string>>;
  onResponseError?: (error: ApiError, context: { requestToken: string | null }) => Promise<void>;
  sendActiveContext?: boolean;
  fetchFn?: FetchFn;
}

export interface UploadOptions {
  timeoutMs?: number;
  headers?: HeadersInit;
  signal?: AbortSignal;
  retryOnStaleActiveContext?: boolean;
}

export interface ApiClient {
  request<T = unknown>(path: string, init?: RequestInit): Promise<T>;
  requestText(path: string, init?: RequestInit): Promise<string>;
  requestBlob(path: string, init?: RequestInit): Promise<Blob>;
  upload<T = unknown>(path: string, formData: FormData, options?: UploadOptions): Promise<T>;
}

interface Sent {
  response: Response;
  contextUsed: string | null;
}

async function parseError(response: Response): Promise<ApiError> {
  let body: unknown = null;
  const contentType = response.headers.get("Content-Type") ?? "";
  if (contentType.includes("application/json")) {
    body = await response.json().catch(() => null);
  } else {
    body = await response.text().catch(() => null);
  }
  if (response.status === 426 && isDesktopUpdateRequiredPayload(body)) {
    return new DesktopUpdateRequiredError(response.status, response.statusText, body);
  }
  return new ApiError(response.status, response.statusText, body);
}

// A refused context is forgotten only while it is still the stored one, so a newer choice made
// while the request was in flight stays.
function forgetRefusedContext(error: ApiError, contextUsed: string | null): void {
  if (isActiveContextForbidden(error) && getStoredActiveContextKey() === contextUsed) clearActiveContext();
}

function mergeInto(target: Headers, source: HeadersInit | Record<string, string> | undefined): void {
  if (!source) return;
  new Headers(source as HeadersInit).forEach((value, name) => target.set(name, value));
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const sendActiveContext = options.sendActiveContext ?? true;
  const fetchFn: FetchFn = options.fetchFn ?? ((input, init) => fetch(input, init));

  async function report(error: ApiError, requestToken: string | null): Promise<void> {
    if (options.onResponseError) await options.onResponseError(error, { requestToken });
  }

  async function buildHeaders(
    token: string | null,
    extra: HeadersInit | undefined,
    defaults?: Record<string, string>,
    json = true,
  ) {
    const headers = new Headers();
    // Uploads leave the content type to the transport, which adds the multipart boundary.
    if (json) headers.set("Content-Type", "application/json");
    const context = sendActiveContext ? getStoredActiveContextKey() : null;
    if (context !== null) headers.set("X-Active-Context", context);
    mergeInto(headers, defaults ?? (options.getDefaultHeaders ? await options.getDefaultHeaders() : undefined));
    if (token) headers.set("Authorization", `Bearer ${token}`);
    mergeInto(headers, extra);
    return headers;
  }

  async function send(path: string, init: RequestInit, token: string | null): Promise<Sent> {
    const headers = await buildHeaders(token, init.headers);
    const response = await fetchFn(options.baseUrl + path, { ...init, headers });
    return { response, contextUsed: headers.get("X-Active-Context") };
  }

  // Steps shared by request, requestText and requestBlob: one attempt, and for a read one more
  // when the server refused the context.
  async function respond(path: string, init: RequestInit): Promise<Response> {
    const token = await options.tokenStorage.getAccessToken();
    const first = await send(path, init, token);
    if (first.response.ok) return first.response;
    const error = await parseError(first.response);
    const method = (init.method ?? "GET").toUpperCase();
    if ((method !== "GET" && method !== "HEAD") || !isActiveContextForbidden(error)) {
      forgetRefusedContext(error, first.contextUsed);
      await report(error, token);
      throw error;
    }
    forgetRefusedContext(error, first.contextUsed);
    const second = await send(path, init, token);
    if (second.response.ok) return second.response;
    const retryError = await parseError(second.response);
    forgetRefusedContext(retryError, second.contextUsed);
    await report(retryError, token);
    // The caller sees how the repeat ended (a 401 there means the session is gone), not the 403.
    throw retryError;
  }

  async function upload<T>(path: string, formData: FormData, uploadOptions: UploadOptions = {}): Promise<T> {
    const token = await options.tokenStorage.getAccessToken();
    const defaults = options.getDefaultHeaders ? await options.getDefaultHeaders() : undefined;

    const attempt = async (): Promise<Sent> => {
      const headers = await buildHeaders(token, uploadOptions.headers, defaults ?? {}, false);
      const init: RequestInit = { method: "POST", body: formData, headers };
      const response = await sendWithTimeout(fetchFn, options.baseUrl + path, init, uploadOptions);
      return { response, contextUsed: headers.get("X-Active-Context") };
    };

    const first = await attempt();
    if (first.response.ok) return (await first.response.json()) as T;
    const error = await parseError(first.response);
    if (first.contextUsed !== null && uploadOptions.retryOnStaleActiveContext === true && isActiveContextForbidden(error)) {
      forgetRefusedContext(error, first.contextUsed);
      const second = await attempt();
      if (second.response.ok) return (await second.response.json()) as T;
      const retryError = await parseError(second.response);
      forgetRefusedContext(retryError, second.contextUsed);
      await report(retryError, token);
      throw retryError;
    }
    forgetRefusedContext(error, first.contextUsed);
    await report(error, token);
    throw error;
  }

  return {
    async request<T>(path: string, init: RequestInit = {}): Promise<T> {
      const response = await respond(path, init);
      if (response.status === 204) return undefined as T;
      return (await response.json()) as T;
    },
    async requestText(path, init = {}) {
      return (await respond(path, init)).text();
    },
    async requestBlob(path, init = {}) {
      return (await respond(path, init)).blob();
    },
    upload,
  };
}

async function sendWithTimeout(
  fetchFn: FetchFn,
  url: string,
  init: RequestInit,
  options: UploadOptions,
): Promise<Response> {
  const timeoutMs = options.timeoutMs;
  if (typeof timeoutMs !== "number" || !(timeoutMs > 0)) {
    return fetchFn(url, options.signal ? { ...init, signal: options.signal } : init);
  }
  const controller = new AbortController();
  const callerSignal = options.signal;
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) controller.abort(callerSignal.reason);
  else callerSignal?.addEventListener("abort", onCallerAbort, { once: true });
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    return await fetchFn(url, { ...init, signal: controller.signal });
  } catch (error) {
    if (timedOut) throw new Error(`Request timed out after ${timeoutMs}ms`);
    throw error;
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener("abort", onCallerAbort);
  }
}
