import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { EscapeCancelNotification, remainingPercent } from "./EscapeCancelNotification";
import { dispatchDom, installFakeBridge, renderPage, type FakeBridge } from "./testHarness";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  delete window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN;
  delete window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_PRESSED_AT;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setBridgeTransport(null);
});

const note = () => document.querySelector(".scr-note.escape-note");
const bar = () => screen.getByRole("progressbar");
const fill = () => document.querySelector(".sn-progress-fill");

describe("EscapeCancelNotification", () => {
  it.each([
    [0, 100],
    [750, 50],
    [1499, 0],
    [1500, 0],
    [3000, 0],
  ])("after %s ms %s percent remain", (elapsed, percent) => {
    expect(remainingPercent(elapsed)).toBe(percent);
  });

  it("one show delivered twice gives one countdown that ends after 1.5 s", async () => {
    await renderPage(<EscapeCancelNotification />);
    expect(note()).toBeNull();
    bridge.emit("escape-cancel-notification-show", { token: 1 });
    const firstFill = fill();
    act(() => vi.advanceTimersByTime(500));
    dispatchDom("vumo-escape-cancel-notification-show", { token: 1 });
    expect(fill()).toBe(firstFill);
    expect(screen.getByText("Press ESC again to cancel recording")).toBeTruthy();
    expect(bar().getAttribute("aria-valuenow")).toBe("67");
    expect(bar().getAttribute("aria-label")).toBe("ESC cancel countdown");
    // The first icon is a drawing, not a character a font may lack.
    expect(note()?.querySelector(".sn-ico svg")).not.toBeNull();
    act(() => vi.advanceTimersByTime(999));
    expect(note()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(note()).toBeNull();
  });

  // A busy machine shows the note late: its bar and its end still run from the user's press.
  const second = () => Date.now() - 1000;
  it.each([
    ["the shell event", false, () => bridge.emit("escape-cancel-notification-show", { token: 3, pressedAt: second() })],
    ["the DOM event", false, () => dispatchDom("vumo-escape-cancel-notification-show", { token: 3, pressedAt: second() })],
    [
      "the token injected before it loaded",
      true,
      () => {
        window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_PRESSED_AT = second();
        window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = 3;
      },
    ],
  ])("a note shown by %s 1 s after its press has 0.5 s left", async (_name, beforeLoad, show) => {
    if (beforeLoad) show();
    await renderPage(<EscapeCancelNotification />);
    if (!beforeLoad) show();
    expect(bar().getAttribute("aria-valuenow")).toBe("33");
    act(() => vi.advanceTimersByTime(499));
    expect(note()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(note()).toBeNull();
  });

  it("a press time later than the page's clock counts as now", async () => {
    await renderPage(<EscapeCancelNotification />);
    bridge.emit("escape-cancel-notification-show", { token: 5, pressedAt: Date.now() + 5000 });
    expect(bar().getAttribute("aria-valuenow")).toBe("100");
    act(() => vi.advanceTimersByTime(1500));
    expect(note()).toBeNull();
  });

  it("a new token while shown starts over", async () => {
    await renderPage(<EscapeCancelNotification />);
    bridge.emit("escape-cancel-notification-show", { token: 1 });
    act(() => vi.advanceTimersByTime(1000));
    const oldFill = fill();
    bridge.emit("escape-cancel-notification-show", { token: 2 });
    expect(fill()).not.toBe(oldFill);
    expect(bar().getAttribute("aria-valuenow")).toBe("100");
    act(() => vi.advanceTimersByTime(1400));
    expect(note()).not.toBeNull();
    act(() => vi.advanceTimersByTime(100));
    expect(note()).toBeNull();
  });

  it.each([
    ["the shell event", () => bridge.emit("escape-cancel-notification-hide", null)],
    ["the DOM event", () => dispatchDom("vumo-escape-cancel-notification-hide")],
  ])("hides on %s", async (_name, hide) => {
    await renderPage(<EscapeCancelNotification />);
    dispatchDom("vumo-escape-cancel-notification-show", { token: 4 });
    expect(note()).not.toBeNull();
    hide();
    expect(note()).toBeNull();
  });

  it("shows at once when the token was injected before it loaded, not when it is null", async () => {
    window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = 9;
    const first = await renderPage(<EscapeCancelNotification />);
    expect(note()).not.toBeNull();
    first.unmount();
    window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = null;
    await renderPage(<EscapeCancelNotification />);
    expect(note()).toBeNull();
    dispatchDom("vumo-escape-cancel-notification-show");
    expect(note()).toBeNull();
  });

  it("shows in Traditional Chinese", async () => {
    await renderPage(<EscapeCancelNotification />, "zh-TW");
    bridge.emit("escape-cancel-notification-show", { token: 1 });
    expect(screen.getByText("再按一次 ESC 取消錄音")).toBeTruthy();
  });
});
