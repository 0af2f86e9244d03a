// The three clients of the web UI, built once when it loads.
import { sessionTokenStorage } from "../auth/authSessionStore";
import { resolveApiBaseUrl } from "../buildSettings";
import { createApiClient, nullTokenStorage, type ApiClient, type FetchFn } from "./client";
import { getClientInfo } from "./clientInfo";
import { DesktopUpdateRequiredError } from "./errors";

type DesktopUpdateRequiredListener = (error: DesktopUpdateRequiredError) => void;
const updateListeners: DesktopUpdateRequiredListener[] = [];

export function subscribeDesktopUpdateRequired(listener: DesktopUpdateRequiredListener): () => void {
  updateListeners.push(listener);
  return () => {
    const index = updateListeners.indexOf(listener);
    if (index >= 0) updateListeners.splice(index, 1);
  };
}

// Resolved on every call so tests can replace the network boundary with `vi.stubGlobal("fetch")`.
const fetchFn: FetchFn = (input, init) => fetch(input, init);
const clientInfoHeaders = async () => ({ "Client-Info": await getClientInfo() });
const baseUrl = resolveApiBaseUrl();

export const apiClient: ApiClient = createApiClient({
  baseUrl,
  tokenStorage: sessionTokenStorage,
  getDefaultHeaders: clientInfoHeaders,
  fetchFn,
  onResponseError: async (error) => {
    if (!(error instanceof DesktopUpdateRequiredError)) return;
    for (const listener of [...updateListeners]) listener(error);
  },
});

export const anonymousApiClient: ApiClient = createApiClient({
  baseUrl,
  tokenStorage: nullTokenStorage,
  getDefaultHeaders: clientInfoHeaders,
  sendActiveContext: false,
  fetchFn,
});

// Bound to one token: used to revoke the old token at sign-out.
export function createTokenApiClient(token: string): ApiClient {
  return createApiClient({
    baseUrl,
    tokenStorage: {
      getAccessToken: async () => token,
      setAccessToken: async () => undefined,
      clearTokens: async () => undefined,
    },
    sendActiveContext: false,
    fetchFn,
  });
}
