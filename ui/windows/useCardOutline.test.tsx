import { act, cleanup } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { PermissionRestartNotification } from "./PermissionRestartNotification";
import { RecordingOverlay } from "./RecordingOverlay";
import { dispatchDom, installFakeBridge, renderPage, type FakeBridge } from "./testHarness";

let bridge: FakeBridge;
// The box every element reports; the style sheets are not loaded, so each card gets the radius here.
let box = { left: 0, top: 0, width: 0, height: 0 };

beforeEach(() => {
  bridge = installFakeBridge();
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height }) as DOMRect,
  );
  const style = document.createElement("style");
  style.textContent = ".rec-pill, .scr-note { border-top-left-radius: 999px; }";
  document.head.appendChild(style);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.head.querySelectorAll("style").forEach((s) => s.remove());
  setBridgeTransport(null);
});

const outlines = () => bridge.calls.filter((c) => c.cmd === "set_aux_window_outline").map((c) => c.args?.outline);

describe("the card's outline", () => {
  it("is reported when the card appears, again only when it moves or changes size, and as none when it goes", async () => {
    box = { left: 1.5, top: 59, width: 357, height: 72 };
    await renderPage(<PermissionRestartNotification />);
    expect(outlines()).toEqual([]);
    dispatchDom("vumo-permission-restart-notification-show", { permission: "accessibility" });
    // The radius as drawn: cut to half the shorter side.
    expect(outlines()).toEqual([{ x: 1.5, y: 59, width: 357, height: 72, radius: 36 }]);

    act(() => void window.dispatchEvent(new Event("resize")));
    expect(outlines()).toHaveLength(1);
    box = { left: 0, top: 50, width: 360, height: 82 };
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(outlines()).toEqual([
      { x: 1.5, y: 59, width: 357, height: 72, radius: 36 },
      { x: 0, y: 50, width: 360, height: 82, radius: 41 },
    ]);

    dispatchDom("vumo-permission-restart-notification-hide");
    expect(outlines().at(-1)).toBeNull();
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(outlines()).toHaveLength(3);
  });

  it("of the recording overlay's pill is reported from the start", async () => {
    box = { left: 93, top: 48, width: 154, height: 62 };
    await renderPage(<RecordingOverlay />);
    expect(outlines()).toEqual([{ x: 93, y: 48, width: 154, height: 62, radius: 31 }]);
  });
});
