// The persisted "permission onboarding completed" flag and the three permission commands.
import { z } from "zod";
import { invokeCommand } from "../../shell/bridge";
import { invokeParsed } from "../../shell/bridgeAnswers";
import { storeFile } from "../../shell/store";

export type PermissionKind = "microphone" | "accessibility";
export const permissionStatus = z.enum(["authorized", "denied", "not_determined", "restricted"]);
export type PermissionStatus = z.infer<typeof permissionStatus>;
export const permissionSnapshot = z.object({ microphone: permissionStatus, accessibility: permissionStatus });
export type PermissionSnapshot = z.infer<typeof permissionSnapshot>;

export const ONBOARDING_STORE = "onboarding-store.json";
export const PERMISSIONS_ONBOARDING_KEY = "permissions-onboarding-completed";

// The page's one handle of the file, which the settings' fresh-installation check reads too.
const store = () => storeFile(ONBOARDING_STORE);

export function allPermissionsGranted(snapshot: PermissionSnapshot | null | undefined): boolean {
  return snapshot?.microphone === "authorized" && snapshot.accessibility === "authorized";
}

export function getPermissionStatuses(): Promise<PermissionSnapshot> {
  return invokeParsed("get_permission_statuses", permissionSnapshot);
}

export async function requestPermission(kind: PermissionKind): Promise<void> {
  await invokeCommand("request_permission", { permission: kind });
}

export async function openPermissionSettings(kind: PermissionKind): Promise<void> {
  await invokeCommand("open_permission_settings", { permission: kind });
}

export async function readPermissionsOnboardingCompleted(): Promise<boolean> {
  return (await store().get(PERMISSIONS_ONBOARDING_KEY)) === true;
}

export async function markPermissionsOnboardingCompleted(): Promise<void> {
  await store().set(PERMISSIONS_ONBOARDING_KEY, true);
}

// Turns on the desktop's accessibility switch (the page has said what that does) and reads the
// statuses again. When the switch went on, the permission-restart note tells the user that programs
// opened before must be restarted: they show their fields only when started with the switch on.
export async function turnOnAccessibility(wasOn: boolean): Promise<PermissionSnapshot> {
  await requestPermission("accessibility");
  const next = await getPermissionStatuses();
  if (!wasOn && next.accessibility === "authorized") {
    invokeCommand("show_permission_restart_notification", { permission: "accessibility" }).catch(() => undefined);
  }
  return next;
}
