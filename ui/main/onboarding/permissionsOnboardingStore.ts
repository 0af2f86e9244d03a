// The persisted "permission onboarding completed" flag and the three permission commands.
import { z } from "zod";
import { invokeCommand } from "../../shell/bridge";
import { invokeParsed } from "../../shell/bridgeAnswers";
import { failedWith, SETTINGS_ALREADY_OPEN } from "../../shell/bridgeErrors";
import type { DesktopTarget } from "../../shell/runtimeInfo";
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

// On macOS the microphone's status is the user's consent, and a consent given while the program
// runs takes effect only once it restarts. Linux has no microphone consent: the status says whether
// a sound server answers, and the next recording opens its own connection to whichever server
// answers then. A server that stops and comes back (a crash, a switch of server, a resume) is an
// outage, not a permission taken and granted again.
export function microphoneIsConsent(target: DesktopTarget): boolean {
  return target !== "linux";
}

// What keeps a user who finished the onboarding out of the wizard: both permissions, where the
// microphone is a consent; where it is only the sound server's presence, its absence is met by the
// recording's own error instead of the set-up guide.
export function onboardedPermissionsHeld(
  snapshot: PermissionSnapshot | null | undefined,
  microphoneConsent: boolean,
): boolean {
  if (snapshot?.accessibility !== "authorized") return false;
  return snapshot.microphone === "authorized" || !microphoneConsent;
}

export function getPermissionStatuses(): Promise<PermissionSnapshot> {
  return invokeParsed("get_permission_statuses", permissionSnapshot);
}

export async function requestPermission(kind: PermissionKind): Promise<void> {
  await invokeCommand("request_permission", { permission: kind });
}

// How a click on "Open Settings" went: the tool showed its page, that kind's tool was open
// already (nothing new came up), or it could not be opened. The page says which.
export type SettingsOpenOutcome = "opened" | "already-open" | "failed";

export function isSettingsAlreadyOpenError(error: unknown): boolean {
  return failedWith(error, SETTINGS_ALREADY_OPEN);
}

// Never rejects: a failure is logged and answered as "failed".
export async function openPermissionSettings(kind: PermissionKind): Promise<SettingsOpenOutcome> {
  try {
    await invokeCommand("open_permission_settings", { permission: kind });
    return "opened";
  } catch (error) {
    if (isSettingsAlreadyOpenError(error)) return "already-open";
    console.warn(`Failed to open the ${kind} settings`, error);
    return "failed";
  }
}

export interface SettingsNotice {
  kind: PermissionKind;
  outcome: Exclude<SettingsOpenOutcome, "opened">;
}

// The text key of a row's notice.
export const settingsNoticeKey = {
  "already-open": "permissions.settingsAlreadyOpen",
  failed: "permissions.settingsOpenFailed",
} as const;

// The notice a row shows after its "Open Settings" click, or null when the tool came up.
export function settingsNoticeOf(kind: PermissionKind, outcome: SettingsOpenOutcome): SettingsNotice | null {
  return outcome === "opened" ? null : { kind, outcome };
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
