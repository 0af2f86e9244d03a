// The permission side of the onboarding: the latest statuses, re-read every second while something
// is missing and whenever the window comes back to the front; the microphone request; and, where
// the microphone is a consent, the restart a microphone granted while the application runs needs
// (with the restart note while the main window is away).
import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand } from "../../shell/bridge";
import { loadRuntimeInfo } from "../../shell/runtimeInfo";
import { relaunchApp } from "../../shell/updates/appUpdater";
import {
  allPermissionsGranted,
  getPermissionStatuses,
  markPermissionsOnboardingCompleted,
  microphoneIsConsent,
  onboardedPermissionsHeld,
  openPermissionSettings,
  readPermissionsOnboardingCompleted,
  requestPermission,
  settingsNoticeOf,
  turnOnAccessibility,
  type PermissionKind,
  type PermissionSnapshot,
  type SettingsNotice,
} from "./permissionsOnboardingStore";

export const PERMISSION_POLL_MS = 1000;
export const MICROPHONE_REQUEST_SETTLE_MS = 500;
export const MICROPHONE_RESTART_FALLBACK_MS = 1500;

export interface PermissionsState {
  snapshot: PermissionSnapshot | null;
  isLoading: boolean;
  isPending: boolean;
  needsOnboarding: boolean;
  restartRequiredPermission: PermissionKind | null;
  openSettings(kind: PermissionKind): Promise<void>;
  // What the last "Open Settings" click brought when it opened nothing new.
  settingsNotice: SettingsNotice | null;
  completeOnboarding(): Promise<boolean>;
  restartApp(): Promise<void>;
  dismissRestartPrompt(): void;
}

function isWindowActive(): boolean {
  if (document.hidden) return false;
  return typeof document.hasFocus === "function" ? document.hasFocus() : true;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function usePermissions(): PermissionsState {
  const [snapshot, setSnapshot] = useState<PermissionSnapshot | null>(null);
  const [hasCompletedOnboarding, setHasCompletedOnboarding] = useState(false);
  const [isLoading, setIsLoading] = useState(true);
  const [isPending, setIsPending] = useState(false);
  const [settingsNotice, setSettingsNotice] = useState<SettingsNotice | null>(null);
  const [restartRequiredPermission, setRestartRequired] = useState<PermissionKind | null>(null);
  const [pendingMicrophoneAt, setPendingMicrophoneAt] = useState<number | null>(null);
  const [windowActive, setWindowActive] = useState(isWindowActive);
  // Known before the first snapshot is taken in.
  const [microphoneConsent, setMicrophoneConsent] = useState(true);
  const consentRef = useRef(true);
  const previous = useRef<PermissionSnapshot | null>(null);
  const pendingRef = useRef<number | null>(null);
  pendingRef.current = pendingMicrophoneAt;
  const noteShown = useRef(false);

  const takeIn = useCallback((next: PermissionSnapshot) => {
    const before = previous.current;
    previous.current = next;
    // Without a consent the microphone that answers again is no grant: it counts as it did before
    // its sound server went away.
    if (before && consentRef.current) {
      if (before.microphone !== "authorized" && next.microphone === "authorized") {
        setRestartRequired("microphone");
      } else if (before.microphone === "authorized" && next.microphone !== "authorized") {
        setRestartRequired((current) => (current === "microphone" ? null : current));
      }
    }
    setSnapshot(next);
  }, []);

  const refreshPermissions = useCallback(
    async ({ allowMicrophoneRestartFallback }: { allowMicrophoneRestartFallback: boolean }) => {
      let next: PermissionSnapshot;
      try {
        next = await getPermissionStatuses();
      } catch {
        return undefined;
      }
      takeIn(next);
      const pendingAt = pendingRef.current;
      if (pendingAt !== null) {
        if (next.microphone === "authorized") {
          pendingRef.current = null;
          setPendingMicrophoneAt(null);
        } else if (allowMicrophoneRestartFallback && Date.now() - pendingAt >= MICROPHONE_RESTART_FALLBACK_MS) {
          setRestartRequired("microphone");
          pendingRef.current = null;
          setPendingMicrophoneAt(null);
        }
      }
      return next;
    },
    [takeIn],
  );

  // First load: the platform, which says what every snapshot means, then the flag and the
  // statuses together; either of those failing applies neither.
  useEffect(() => {
    let mounted = true;
    loadRuntimeInfo()
      .then((runtime) => {
        if (mounted) {
          consentRef.current = microphoneIsConsent(runtime.target);
          setMicrophoneConsent(consentRef.current);
        }
        return Promise.all([readPermissionsOnboardingCompleted(), getPermissionStatuses()]);
      })
      .then(
        ([completed, statuses]) => {
          if (!mounted) return;
          setHasCompletedOnboarding(completed);
          takeIn(statuses);
        },
        (error) => console.warn("Failed to read the permission onboarding state", error),
      )
      .finally(() => {
        if (mounted) setIsLoading(false);
      });
    return () => {
      mounted = false;
    };
  }, [takeIn]);

  // Focus and visibility, once the first load has ended.
  useEffect(() => {
    if (isLoading) return;
    const onFocus = () => {
      setWindowActive(isWindowActive());
      void refreshPermissions({ allowMicrophoneRestartFallback: true });
    };
    const onBlur = () => setWindowActive(isWindowActive());
    const onVisibility = () => {
      setWindowActive(isWindowActive());
      if (!document.hidden) void refreshPermissions({ allowMicrophoneRestartFallback: true });
    };
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [isLoading, refreshPermissions]);

  // Polling while something is missing or a microphone request is pending.
  const shouldPoll = !isLoading && (pendingMicrophoneAt !== null || !allPermissionsGranted(snapshot));
  useEffect(() => {
    if (!shouldPoll) return;
    const timer = setInterval(() => {
      void refreshPermissions({ allowMicrophoneRestartFallback: pendingRef.current !== null });
    }, PERMISSION_POLL_MS);
    return () => clearInterval(timer);
  }, [shouldPoll, snapshot, pendingMicrophoneAt, refreshPermissions]);

  // The restart note: shown while a restart is pending and the window is away.
  useEffect(() => {
    if (restartRequiredPermission === "microphone" && !windowActive) {
      if (!noteShown.current) {
        noteShown.current = true;
        invokeCommand("show_permission_restart_notification", { permission: "microphone" }).catch(() => undefined);
      }
    } else if (noteShown.current) {
      noteShown.current = false;
      invokeCommand("hide_permission_restart_notification").catch(() => undefined);
    }
  }, [restartRequiredPermission, windowActive]);

  useEffect(
    () => () => {
      if (noteShown.current) {
        noteShown.current = false;
        invokeCommand("hide_permission_restart_notification").catch(() => undefined);
      }
    },
    [],
  );

  const openSettings = useCallback(
    async (kind: PermissionKind) => {
      setIsPending(true);
      setSettingsNotice(null);
      try {
        if (kind === "microphone") {
          pendingRef.current = null;
          setPendingMicrophoneAt(null);
          await requestPermission("microphone");
          await sleep(MICROPHONE_REQUEST_SETTLE_MS);
          const next = await getPermissionStatuses();
          takeIn(next);
          if (next.microphone !== "authorized") {
            // The pending request leads to the restart fallback, which only a consent needs.
            if (consentRef.current) {
              const now = Date.now();
              pendingRef.current = now;
              setPendingMicrophoneAt(now);
            }
            setSettingsNotice(settingsNoticeOf(kind, await openPermissionSettings("microphone")));
          }
        } else {
          takeIn(await turnOnAccessibility(previous.current?.accessibility === "authorized"));
        }
      } catch (error) {
        console.warn(`Failed to ask for the ${kind} permission`, error);
      } finally {
        setIsPending(false);
      }
    },
    [takeIn],
  );

  const completeOnboarding = useCallback(async () => {
    setIsPending(true);
    try {
      await markPermissionsOnboardingCompleted();
      setHasCompletedOnboarding(true);
      return true;
    } catch (error) {
      console.warn("Failed to store the permission onboarding flag", error);
      return false;
    } finally {
      setIsPending(false);
    }
  }, []);

  const restartApp = useCallback(async () => {
    noteShown.current = false;
    await invokeCommand("hide_permission_restart_notification").catch(() => undefined);
    await relaunchApp();
  }, []);

  const dismissRestartPrompt = useCallback(() => {
    noteShown.current = false;
    invokeCommand("hide_permission_restart_notification").catch(() => undefined);
    setRestartRequired(null);
  }, []);

  return {
    snapshot,
    isLoading,
    isPending,
    needsOnboarding: !hasCompletedOnboarding || !onboardedPermissionsHeld(snapshot, microphoneConsent),
    restartRequiredPermission,
    openSettings,
    settingsNotice,
    completeOnboarding,
    restartApp,
    dismissRestartPrompt,
  };
}
