// The stored sign-in session: key "auth-session" of the store file "auth-store.json". The store
// service keeps the token itself in the desktop's keyring where one answers.
import { z } from "zod";
import { clearActiveContext } from "../api/activeContextStore";
import { storeFile } from "../store";

export const AUTH_STORE_FILE = "auth-store.json";
export const AUTH_SESSION_KEY = "auth-session";

export const authUserSchema = z
  .object({ id: z.number(), email: z.string(), allowUsageLogging: z.boolean().optional() })
  .passthrough();

export const authSessionSchema = z
  .object({
    user: authUserSchema,
    token: z.object({ type: z.literal("bearer"), value: z.string() }).passthrough(),
  })
  .passthrough();

export type AuthUser = z.infer<typeof authUserSchema>;
export type AuthSession = z.infer<typeof authSessionSchema>;

export function parseAuthSession(value: unknown): AuthSession | null {
  const parsed = authSessionSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

const store = () => storeFile(AUTH_STORE_FILE);

export async function readAuthSession(): Promise<AuthSession | null> {
  const value = await store().get(AUTH_SESSION_KEY);
  if (value === undefined) return null;
  const session = parseAuthSession(value);
  if (!session) await writeAuthSession(null);
  return session;
}

export async function writeAuthSession(session: AuthSession | null): Promise<void> {
  if (session) {
    await store().set(AUTH_SESSION_KEY, session);
    return;
  }
  clearActiveContext({ notify: false });
  await store().delete(AUTH_SESSION_KEY);
}

export const sessionTokenStorage = {
  async getAccessToken(): Promise<string | null> {
    const session = await readAuthSession();
    return session ? session.token.value : null;
  },
  async setAccessToken(value: string): Promise<void> {
    const session = await readAuthSession();
    if (!session) return;
    await writeAuthSession({ ...session, token: { ...session.token, value } });
  },
  async clearTokens(): Promise<void> {
    await writeAuthSession(null);
  },
};
