// Test support: the native side of the onboarding faked at the bridge (the store files, the
// permission statuses and commands, the platform), on the dictation tests' fake bridge.
import { FakeBridge } from "../../dictation/testSupport";
import { resetRuntimeInfoForTests, type DesktopTarget } from "../../shell/runtimeInfo";
import type { PermissionSnapshot } from "./permissionsOnboardingStore";

const ridOf: Record<string, number> = { "onboarding-store.json": 901, "onboarding-wizard-store.json": 902 };

export interface OnboardingNative {
  bridge: FakeBridge;
  files: Map<string, Map<string, unknown>>;
  statuses: PermissionSnapshot;
  failStatuses: boolean;
  failWrites: boolean;
}

export function fakeOnboardingNative(
  statuses: PermissionSnapshot,
  flags: { permissions?: boolean; wizard?: boolean } = {},
  target: DesktopTarget = "linux",
): OnboardingNative {
  resetRuntimeInfoForTests();
  const files = new Map<string, Map<string, unknown>>([
    ["onboarding-store.json", new Map(flags.permissions ? [["permissions-onboarding-completed", true]] : [])],
    ["onboarding-wizard-store.json", new Map(flags.wizard ? [["wizard-onboarding-completed", true]] : [])],
  ]);
  const native: OnboardingNative = { bridge: new FakeBridge(), files, statuses, failStatuses: false, failWrites: false };
  const fileOf = (rid: unknown) => files.get(Object.keys(ridOf).find((name) => ridOf[name] === rid) ?? "") ?? new Map();
  native.bridge
    .on("plugin:store|load", (args) => ridOf[String(args.path)] ?? 999)
    .on("plugin:store|get", (args) => {
      const file = fileOf(args.rid);
      const key = String(args.key);
      return file.has(key) ? { exists: true, value: file.get(key) } : { exists: false, value: null };
    })
    .on("plugin:store|set", (args) => {
      if (native.failWrites) throw "failed to write the store file";
      fileOf(args.rid).set(String(args.key), args.value);
      return null;
    })
    .on("get_desktop_runtime_info", () => ({ version: "1.3.3", target, arch: "x86_64" }))
    .on("get_permission_statuses", () => {
      if (native.failStatuses) throw "statuses unavailable";
      return { ...native.statuses };
    });
  return native;
}
