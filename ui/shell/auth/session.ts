// Sign-in, sign-out and the session check against the cloud service.
import { apiClient, createTokenApiClient } from "../api/instances";
import { ApiError } from "../api/errors";
import type { ApiClient } from "../api/client";
import { readAuthSession, writeAuthSession, type AuthSession, type AuthUser } from "./authSessionStore";

export type OtpPurpose = "login";

export interface OtpRequestAnswer {
  session?: AuthSession;
  [key: string]: unknown;
}

const json = (body: unknown): RequestInit["body"] => JSON.stringify(body);

export function requestOtpCode(client: ApiClient, email: string, purpose: OtpPurpose): Promise<OtpRequestAnswer> {
  return client.request<OtpRequestAnswer>("/api/v1/auth/otp/request", {
    method: "POST",
    body: json({ email, purpose }),
  });
}

export function verifyOtpCode(client: ApiClient, email: string, code: string, purpose: OtpPurpose): Promise<AuthSession> {
  return client.request<AuthSession>("/api/v1/auth/otp/verify", {
    method: "POST",
    body: json({ email, code, purpose }),
  });
}

export function fetchCurrentUser(client: ApiClient): Promise<{ user: AuthUser }> {
  return client.request<{ user: AuthUser }>("/api/v1/auth/me");
}

export function revokeSessionToken(client: ApiClient): Promise<unknown> {
  return client.request("/api/v1/auth/logout", { method: "DELETE" });
}

export function updateAuthPreferences(client: ApiClient, allowUsageLogging: boolean): Promise<{ user: AuthUser }> {
  return client.request<{ user: AuthUser }>("/api/v1/auth/preferences", {
    method: "PUT",
    body: json({ allowUsageLogging }),
  });
}

export async function requestOtp(email: string, purpose: OtpPurpose): Promise<OtpRequestAnswer> {
  const answer = await requestOtpCode(apiClient, email, purpose);
  if (answer && answer.session) await writeAuthSession(answer.session);
  return answer;
}

export async function verifyOtp(email: string, code: string, purpose: OtpPurpose): Promise<AuthSession> {
  const session = await verifyOtpCode(apiClient, email, code, purpose);
  await writeAuthSession(session);
  return session;
}

export type AuthErrorKind = "unauthorized" | "deactivated";

export function classifyAuthError(error: unknown): AuthErrorKind | null {
  if (!(error instanceof ApiError)) return null;
  if (error.status === 401) return "unauthorized";
  const body = error.body;
  if (
    error.status === 403 &&
    typeof body === "object" &&
    body !== null &&
    (body as Record<string, unknown>).error === "Account deactivated"
  ) {
    return "deactivated";
  }
  return null;
}

// The start-up check: the stored session confirmed with the service, kept while offline.
export async function refreshAuthSession(): Promise<AuthSession | null> {
  const session = await readAuthSession();
  if (!session) return null;
  try {
    const { user } = await fetchCurrentUser(apiClient);
    const confirmed = { ...session, user };
    await writeAuthSession(confirmed);
    return confirmed;
  } catch (error) {
    if (classifyAuthError(error) !== null) {
      await writeAuthSession(null);
      return null;
    }
    return session;
  }
}

// The local session goes first, so an unreachable server never keeps the user signed in.
export async function signOut(): Promise<void> {
  let token: string | null = null;
  try {
    token = (await readAuthSession())?.token.value ?? null;
  } catch {
    console.warn("auth: could not read the stored session before sign-out");
  }
  await writeAuthSession(null);
  if (token) {
    revokeSessionToken(createTokenApiClient(token)).catch(() => {
      console.warn("auth: failed to revoke the session token on the server");
    });
  }
}

export async function setAllowUsageLogging(value: boolean): Promise<AuthUser> {
  const { user } = await updateAuthPreferences(apiClient, value);
  return user;
}
