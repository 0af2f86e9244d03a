import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { PermissionRestartNotification } from "./PermissionRestartNotification";
import { dispatchDom, installFakeBridge, renderPage, type FakeBridge } from "./testHarness";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  cleanup();
  setBridgeTransport(null);
});

describe("PermissionRestartNotification", () => {
  it.each([
    ["microphone", "Microphone access is ready", "Restart the app to finish enabling microphone access."],
    ["accessibility", "Accessibility is on", "Programs opened before must be restarted."],
    ["screen", "Permission change detected", "Restart the app to finish applying this permission change."],
  ])("shows the %s texts", async (permission, title, message) => {
    await renderPage(<PermissionRestartNotification />);
    expect(document.querySelector(".scr-note")).toBeNull();
    bridge.emit("permission-restart-notification-show", { permission });
    dispatchDom("vumo-permission-restart-notification-show", { permission });
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(message)).toBeTruthy();
    expect(screen.getByLabelText("Permission restart notification")).toBeTruthy();
    // Restarting this application does nothing for programs that were already open.
    expect(screen.queryByText("Restart App") === null).toBe(permission === "accessibility");
  });

  it("Later asks for the hide and waits for it; Restart App restarts", async () => {
    await renderPage(<PermissionRestartNotification />);
    dispatchDom("vumo-permission-restart-notification-show", { permission: "microphone" });
    await act(async () => {
      fireEvent.click(screen.getByText("Later"));
    });
    expect(bridge.calls.map((c) => c.cmd)).toContain("hide_permission_restart_notification");
    expect(screen.getByText("Later")).toBeTruthy();
    bridge.emit("permission-restart-notification-hide", null);
    expect(document.querySelector(".scr-note")).toBeNull();

    dispatchDom("vumo-permission-restart-notification-show", { permission: "microphone" });
    await act(async () => {
      fireEvent.click(screen.getByText("Restart App"));
    });
    expect(bridge.calls.map((c) => c.cmd)).toContain("plugin:process|restart");
    dispatchDom("vumo-permission-restart-notification-hide");
    expect(document.querySelector(".scr-note")).toBeNull();
  });

  it("ignores a DOM show without a permission and switches to a second permission", async () => {
    await renderPage(<PermissionRestartNotification />);
    dispatchDom("vumo-permission-restart-notification-show", { permission: "" });
    dispatchDom("vumo-permission-restart-notification-show");
    expect(document.querySelector(".scr-note")).toBeNull();
    bridge.emit("permission-restart-notification-show", { permission: "microphone" });
    bridge.emit("permission-restart-notification-show", { permission: "accessibility" });
    expect(screen.getByText("Accessibility is on")).toBeTruthy();
  });

  it("shows in Traditional Chinese", async () => {
    await renderPage(<PermissionRestartNotification />, "zh-TW");
    bridge.emit("permission-restart-notification-show", { permission: "microphone" });
    expect(screen.getByText("麥克風權限已就緒")).toBeTruthy();
    expect(screen.getByText("稍後")).toBeTruthy();
  });
});
