// Sign-in, sign-out and the session check against the cloud service.
import { z, type ZodType } from "zod";
import { apiClient, createTokenApiClient } from "../api/instances";
import { ApiError } from "../api/errors";
import type { ApiClient } from "../api/client";
import {
  authSessionSchema,
  authUserSchema,
  readAuthSession,
  writeAuthSession,
  type AuthSession,
  type AuthUser,
} from "./authSessionStore";

export type OtpPurpose = "login";

export interface OtpRequestAnswer {
  session?: AuthSession;
  [key: string]: unknown;
}

const json = (body: unknown): RequestInit["body"] => JSON.stringify(body);

// How long the start-up check waits for the service before it goes on with the stored session.
export const SESSION_CHECK_TIMEOUT_MS = 8000;

// An answer of the service that does not have the shape of a session record.
export class UnexpectedAnswerError extends Error {
  constructor(path: string, issues: string) {
    super(`Unexpected answer from ${path}: ${issues}`);
    this.name = "UnexpectedAnswerError";
  }
}

function readAnswer<T>(path: string, schema: ZodType<T, z.ZodTypeDef, unknown>, answer: unknown): T {
  const parsed = schema.safeParse(answer);
  if (parsed.success) return parsed.data;
  const issues = parsed.error.issues.map((issue) => `${issue.path.join(".") || "answer"}: ${issue.message}`).join("; ");
  throw new UnexpectedAnswerError(path, issues);
}

const userAnswerSchema = z.object({ user: authUserSchema }).passthrough();
const otpRequestAnswerSchema = z
  .object({ session: authSessionSchema.nullish().transform((value) => value ?? undefined) })
  .passthrough();

export async function requestOtpCode(client: ApiClient, email: string, purpose: OtpPurpose): Promise<OtpRequestAnswer> {
  const path = "/api/v1/auth/otp/request";
  const answer = await client.request<unknown>(path, { method: "POST", body: json({ email, purpose }) });
  return readAnswer(path, otpRequestAnswerSchema, answer ?? {});
}

export async function verifyOtpCode(client: ApiClient, email: string, code: string, purpose: OtpPurpose): Promise<AuthSession> {
  const path = "/api/v1/auth/otp/verify";
  const answer = await client.request<unknown>(path, { method: "POST", body: json({ email, code, purpose }) });
  return readAnswer(path, authSessionSchema, answer);
}

export async function fetchCurrentUser(client: ApiClient, signal?: AbortSignal): Promise<{ user: AuthUser }> {
  const path = "/api/v1/auth/me";
  const answer = await client.request<unknown>(path, signal ? { signal } : {});
  return readAnswer(path, userAnswerSchema, answer);
}

export function revokeSessionToken(client: ApiClient): Promise<unknown> {
  return client.request("/api/v1/auth/logout", { method: "DELETE" });
}

export async function updateAuthPreferences(client: ApiClient, allowUsageLogging: boolean): Promise<{ user: AuthUser }> {
  const path = "/api/v1/auth/preferences";
  const answer = await client.request<unknown>(path, { method: "PUT", body: json({ allowUsageLogging }) });
  return readAnswer(path, userAnswerSchema, answer);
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

// The service's answer within the time limit; past it the request is aborted and this rejects.
async function currentUserWithin(timeoutMs: number): Promise<{ user: AuthUser }> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error(`The session check got no answer within ${timeoutMs} ms`));
    }, timeoutMs);
  });
  try {
    return await Promise.race([fetchCurrentUser(apiClient, controller.signal), expired]);
  } finally {
    clearTimeout(timer);
  }
}

// The start-up check: the stored session confirmed with the service. Only a refused token or a
// deactivated account ends it; no answer, a late one or one of the wrong shape keeps it, as when
// offline.
export async function refreshAuthSession(timeoutMs = SESSION_CHECK_TIMEOUT_MS): Promise<AuthSession | null> {
  const session = await readAuthSession();
  if (!session) return null;
  try {
    const { user } = await currentUserWithin(timeoutMs);
    const confirmed = { ...session, user };
    await writeAuthSession(confirmed);
    return confirmed;
  } catch (error) {
    if (classifyAuthError(error) !== null) {
      await writeAuthSession(null);
      return null;
    }
    console.warn("auth: the session check failed; going on with the stored session", error);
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
