// The session state of the main window: the start-up check, sign-in, sign-out and the privacy
// preference.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { apiErrorText } from "../api/errors";
import type { AuthUser } from "./authSessionStore";
import * as session from "./session";

export type AuthStatus = "loading" | "authenticated" | "unauthenticated";

export interface AuthSessionState {
  status: AuthStatus;
  user: AuthUser | null;
  error: string | null;
  isLoading: boolean;
  isAuthenticated: boolean;
  requestOtp(email: string): Promise<boolean>;
  verifyOtp(email: string, code: string): Promise<boolean>;
  clearError(): void;
  logout(): Promise<void>;
  forceLogout(message: string): Promise<void>;
  setAllowUsageLogging(value: boolean): Promise<void>;
}

export interface AuthSessionOptions {
  // Clears what the page keeps of the signed-out user (the local history); a failure is logged.
  onSignedOut?: () => Promise<void>;
  // Runs before the start-up check, while the stored session still names its account whatever
  // the service will say of its token (the history gives it the entries of an earlier version).
  beforeSessionCheck?: () => Promise<void>;
}

export function useAuthSession({ onSignedOut, beforeSessionCheck }: AuthSessionOptions = {}): AuthSessionState {
  const { t } = useTranslation("desktop");
  const onSignedOutRef = useRef(onSignedOut);
  onSignedOutRef.current = onSignedOut;
  const beforeCheckRef = useRef(beforeSessionCheck);
  const [status, setStatus] = useState<AuthStatus>("loading");
  const [user, setUser] = useState<AuthUser | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [isLoading, setIsLoading] = useState(true);
  const userRef = useRef<AuthUser | null>(null);
  userRef.current = user;

  useEffect(() => {
    let mounted = true;
    Promise.resolve()
      .then(() => beforeCheckRef.current?.())
      .catch((reason) => console.warn("auth: the step before the session check failed", reason))
      .then(() => session.refreshAuthSession())
      .then((found) => {
        if (!mounted) return;
        setUser(found ? found.user : null);
        setStatus(found ? "authenticated" : "unauthenticated");
        setError(null);
      })
      .catch((reason) => {
        // The store could not be read: the status stays "loading", which shows the form.
        console.warn("auth: could not read the stored session", reason);
      })
      .finally(() => {
        if (mounted) setIsLoading(false);
      });
    return () => {
      mounted = false;
    };
  }, []);

  const failSignIn = useCallback(
    (reason: unknown, fallbackKey: string) => {
      setError(apiErrorText(reason) ?? t(fallbackKey));
      setUser(null);
      setStatus("unauthenticated");
    },
    [t],
  );

  const requestOtp = useCallback(
    async (email: string) => {
      setError(null);
      try {
        const answer = await session.requestOtp(email, "login");
        if (answer && answer.session) {
          setUser(answer.session.user);
          setStatus("authenticated");
        }
        return true;
      } catch (reason) {
        failSignIn(reason, "auth.requestCodeError");
        return false;
      }
    },
    [failSignIn],
  );

  const verifyOtp = useCallback(
    async (email: string, code: string) => {
      setError(null);
      try {
        const answer = await session.verifyOtp(email, code, "login");
        setUser(answer.user);
        setStatus("authenticated");
        return true;
      } catch (reason) {
        failSignIn(reason, "auth.verifyCodeError");
        return false;
      }
    },
    [failSignIn],
  );

  const signOutWith = useCallback(async (message: string | null) => {
    setUser(null);
    setError(message);
    setStatus("unauthenticated");
    try {
      await session.signOut();
    } catch {
      console.warn("auth: sign-out could not clear the stored session");
    }
    try {
      await onSignedOutRef.current?.();
    } catch {
      console.warn("auth: sign-out could not clear the local history");
    }
  }, []);

  const logout = useCallback(() => signOutWith(null), [signOutWith]);
  const forceLogout = useCallback((message: string) => signOutWith(message), [signOutWith]);
  const clearError = useCallback(() => setError(null), []);

  const setAllowUsageLogging = useCallback(async (value: boolean) => {
    const previous = userRef.current;
    if (previous) setUser({ ...previous, allowUsageLogging: value });
    try {
      const updated = await session.setAllowUsageLogging(value);
      setUser(updated);
    } catch {
      setUser(previous);
    }
  }, []);

  return {
    status,
    user,
    error,
    isLoading,
    isAuthenticated: status === "authenticated",
    requestOtp,
    verifyOtp,
    clearError,
    logout,
    forceLogout,
    setAllowUsageLogging,
  };
}
