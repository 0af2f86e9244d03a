// The desktop version gate of the main window: the cached policy at once, a fresh one when it is
// stale (after the first render, every 6 hours, when the window comes back), a 426 answer from any
// signed-in request, and the update screen's states while the gate's own updater works.
import { useCallback, useEffect, useRef, useState } from "react";
import { subscribeDesktopUpdateRequired } from "../api/instances";
import { builtInAppVersion } from "../buildSettings";
import { errorMessage } from "../bridgeErrors";
import { loadRuntimeInfo } from "../runtimeInfo";
import { useAppUpdater, type UpdateInfo, type UpdateProgress } from "./useAppUpdater";
import { isInstalledAttempt, type UpdaterAttempt } from "./updaterAttempt";
import {
  fetchDesktopVersionPolicy,
  gateStateFor,
  isPolicyStale,
  policyFromUpdateRequired,
  readCachedPolicy,
  writeCachedPolicy,
  type DesktopVersionGateState,
  type DesktopVersionPolicy,
  type FetchFn,
} from "./versionPolicy";

export const POLICY_REFRESH_INTERVAL_MS = 21_600_000;
export const POLICY_RETRY_DELAY_MS = 60_000;

export interface DesktopVersionGate {
  state: DesktopVersionGateState;
  canContinue: boolean;
  currentVersion: string;
  policy: DesktopVersionPolicy | null;
  error: string | null;
  progress: UpdateProgress | null;
  updateInfo: UpdateInfo | null;
  updaterError: string | null;
  persistedAttempt: UpdaterAttempt | null;
  retryPolicyCheck(): Promise<void>;
  startUpdate(): Promise<void>;
  restartApp(): Promise<void>;
  dismissPersistedAttempt(): void;
}

export interface DesktopVersionGateOptions {
  fetchFn?: FetchFn;
}

const isMainPage = () => window.location.hash === "" || window.location.hash === "#";

export function useDesktopVersionGate({ fetchFn }: DesktopVersionGateOptions = {}): DesktopVersionGate {
  const [currentVersion, setCurrentVersion] = useState(builtInAppVersion);
  const updater = useAppUpdater({ autoCheck: false, currentVersion: builtInAppVersion });
  const [policy, setPolicy] = useState<DesktopVersionPolicy | null>(() => readCachedPolicy(builtInAppVersion));
  const [state, setState] = useState<DesktopVersionGateState>(() =>
    gateStateFor(policy, updater.persistedAttempt, builtInAppVersion),
  );
  const [error, setError] = useState<string | null>(null);

  const attemptRef = useRef(updater.persistedAttempt);
  attemptRef.current = updater.persistedAttempt;
  const stateRef = useRef(state);
  stateRef.current = state;
  const running = useRef<Promise<void> | null>(null);
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    let live = true;
    loadRuntimeInfo()
      .then((info) => live && setCurrentVersion(info.version))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const apply = useCallback((next: DesktopVersionPolicy | null) => {
    setPolicy(next);
    setState(gateStateFor(next, attemptRef.current, builtInAppVersion));
  }, []);

  const cancelRetry = () => {
    if (retryTimer.current !== null) clearTimeout(retryTimer.current);
    retryTimer.current = null;
  };

  const refresh = useCallback((): Promise<void> => {
    if (!isMainPage()) return Promise.resolve();
    if (running.current) return running.current;
    const run = (async () => {
      const cached = readCachedPolicy(builtInAppVersion);
      try {
        const fresh = await fetchDesktopVersionPolicy(fetchFn);
        if (!mounted.current) return;
        writeCachedPolicy(fresh);
        cancelRetry();
        setError(null);
        apply(fresh);
      } catch (failure) {
        if (!mounted.current) return;
        setError(errorMessage(failure, "Version policy check failed"));
        if (cached) {
          apply(cached);
          return;
        }
        apply(null);
        if (retryTimer.current === null) {
          retryTimer.current = setTimeout(() => {
            retryTimer.current = null;
            void refresh();
          }, POLICY_RETRY_DELAY_MS);
        }
      }
    })().finally(() => {
      running.current = null;
    });
    running.current = run;
    return run;
  }, [apply, fetchFn]);

  const refreshWhenStale = useCallback(() => {
    if (!isMainPage()) return;
    const cached = readCachedPolicy(builtInAppVersion);
    if (cached && !isPolicyStale(cached)) return;
    void refresh();
  }, [refresh]);

  useEffect(() => {
    mounted.current = true;
    const first = setTimeout(refreshWhenStale, 0);
    const interval = setInterval(refreshWhenStale, POLICY_REFRESH_INTERVAL_MS);
    const onForeground = () => {
      if (stateRef.current !== "allowed" && stateRef.current !== "warned") return;
      if (document.visibilityState !== undefined && document.visibilityState !== "visible") return;
      refreshWhenStale();
    };
    window.addEventListener("focus", onForeground);
    document.addEventListener("visibilitychange", onForeground);
    const unsubscribe = subscribeDesktopUpdateRequired((failure) => {
      const forced = policyFromUpdateRequired(failure.payload, builtInAppVersion);
      writeCachedPolicy(forced);
      setError(failure.payload.message);
      apply(forced);
    });
    return () => {
      mounted.current = false;
      clearTimeout(first);
      clearInterval(interval);
      cancelRetry();
      window.removeEventListener("focus", onForeground);
      document.removeEventListener("visibilitychange", onForeground);
      unsubscribe();
    };
  }, [apply, refreshWhenStale]);

  // The gate follows its updater.
  const decision = policy?.decision;
  const attempt = updater.persistedAttempt;
  const installed = isInstalledAttempt(attempt, builtInAppVersion);
  useEffect(() => {
    if (decision === "block" && installed) setState("ready_to_restart");
    else if (updater.status === "downloading") setState("updating");
    else if (updater.status === "ready") setState("ready_to_restart");
    else if (updater.status === "error" && decision === "block") setState("blocked");
  }, [decision, installed, attempt?.phase, updater.status]);

  const { checkForUpdatesWithOutcome, downloadAndInstall } = updater;
  const startUpdate = useCallback(async () => {
    setError(null);
    const outcome = await checkForUpdatesWithOutcome();
    if (!outcome.info) {
      setState("blocked");
      setError(outcome.error ?? "No update artifact is currently available.");
      return;
    }
    setState("updating");
    await downloadAndInstall();
  }, [checkForUpdatesWithOutcome, downloadAndInstall]);

  return {
    state,
    canContinue: state === "allowed" || state === "warned",
    currentVersion,
    policy,
    error,
    progress: updater.progress,
    updateInfo: updater.updateInfo,
    updaterError: updater.error,
    persistedAttempt: updater.persistedAttempt,
    retryPolicyCheck: refresh,
    startUpdate,
    restartApp: updater.restartApp,
    dismissPersistedAttempt: updater.dismissPersistedAttempt,
  };
}
