import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  window.localStorage.clear();
  vi.resetModules();
});

describe("the onboarding store file", () => {
  it("is opened once for the page, by the onboarding and the settings alike", async () => {
    // Fresh modules: the handle lives as long as the page's modules.
    vi.resetModules();
    const { fakeOnboardingNative } = await import("./testOnboarding");
    const native = fakeOnboardingNative({ microphone: "authorized", accessibility: "authorized" }, { permissions: true });
    try {
      const { readPermissionsOnboardingCompleted, markPermissionsOnboardingCompleted } = await import(
        "./permissionsOnboardingStore"
      );
      const { loadSettings } = await import("../../shell/settings/settingsStorage");
      expect((await loadSettings()).recordingTrigger).toBe("shortcut");
      expect(await readPermissionsOnboardingCompleted()).toBe(true);
      await markPermissionsOnboardingCompleted();
      const loads = native.bridge.callsOf("plugin:store|load").filter((args) => args.path === "onboarding-store.json");
      expect(loads).toHaveLength(1);
    } finally {
      native.bridge.dispose();
    }
  });
});
