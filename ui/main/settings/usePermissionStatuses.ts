// The permission statuses the settings show: read when the view appears and again whenever the
// window gets the focus back (the user may come back from the desktop's settings).
import { useCallback, useEffect, useRef, useState } from "react";
import {
  getPermissionStatuses,
  openPermissionSettings,
  requestPermission,
  settingsNoticeOf,
  turnOnAccessibility,
  type PermissionKind,
  type SettingsNotice,
} from "../onboarding/permissionsOnboardingStore";

export interface GrantedPermissions {
  microphone: boolean;
  accessibility: boolean;
}

export interface PermissionStatuses {
  permissions: GrantedPermissions | null;
  openSettings: (kind: PermissionKind) => void;
  // What the last "Open Settings" click brought when it opened nothing new.
  settingsNotice: SettingsNotice | null;
  request: (kind: PermissionKind) => Promise<void>;
}

async function readGranted(): Promise<GrantedPermissions> {
  const snapshot = await getPermissionStatuses();
  return { microphone: snapshot.microphone === "authorized", accessibility: snapshot.accessibility === "authorized" };
}

const requestSettleMs = 500;

export function usePermissionStatuses(): PermissionStatuses {
  const [permissions, setPermissions] = useState<GrantedPermissions | null>(null);
  const [settingsNotice, setSettingsNotice] = useState<SettingsNotice | null>(null);
  const permissionsRef = useRef<GrantedPermissions | null>(null);
  permissionsRef.current = permissions;
  const mounted = useRef(true);
  const sequence = useRef(0);

  const read = useCallback(async () => {
    const own = ++sequence.current;
    try {
      const granted = await readGranted();
      if (mounted.current && own === sequence.current) setPermissions(granted);
    } catch (error) {
      if (!mounted.current || own !== sequence.current) return;
      console.error("Failed to read the permission statuses for settings", error);
      setPermissions(null);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void read();
    const onFocus = () => void read();
    window.addEventListener("focus", onFocus);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [read]);

  const openSettings = useCallback((kind: PermissionKind) => {
    setSettingsNotice(null);
    void openPermissionSettings(kind).then((outcome) => {
      if (mounted.current) setSettingsNotice(settingsNoticeOf(kind, outcome));
    });
  }, []);

  const request = useCallback(async (kind: PermissionKind) => {
    try {
      if (kind === "accessibility") {
        const next = await turnOnAccessibility(permissionsRef.current?.accessibility === true);
        const granted = { microphone: next.microphone === "authorized", accessibility: next.accessibility === "authorized" };
        if (mounted.current) setPermissions(granted);
        return;
      }
      await requestPermission(kind);
      await new Promise((resolve) => setTimeout(resolve, requestSettleMs));
      const granted = await readGranted();
      if (mounted.current) setPermissions(granted);
    } catch (error) {
      console.error("Failed to request the permission", error);
    }
  }, []);

  return { permissions, openSettings, settingsNotice, request };
}
