import { act, cleanup } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { EscapeCancelNotification } from "./EscapeCancelNotification";
import { PermissionRestartNotification } from "./PermissionRestartNotification";
import { RecordingOverlay } from "./RecordingOverlay";
import { dispatchDom, installFakeBridge, renderPage, type FakeBridge } from "./testHarness";

let bridge: FakeBridge;
// The box every element reports; the style sheets are not loaded, so each card gets the radius here.
let box = { left: 0, top: 0, width: 0, height: 0 };
// The intersection observers the page made: each one's root margin and its callback.
let watchers: Array<{ rootMargin: string; callback: IntersectionObserverCallback; disconnected: boolean }> = [];

class FakeIntersectionObserver {
  private readonly watcher;
  constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.watcher = { rootMargin: options?.rootMargin ?? "", callback, disconnected: false };
    watchers.push(this.watcher);
  }
  observe() {}
  disconnect() {
    this.watcher.disconnected = true;
  }
}

beforeEach(() => {
  bridge = installFakeBridge();
  watchers = [];
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height }) as DOMRect,
  );
  vi.spyOn(document.documentElement, "clientWidth", "get").mockReturnValue(360);
  vi.spyOn(document.documentElement, "clientHeight", "get").mockReturnValue(132);
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
  const style = document.createElement("style");
  style.textContent = ".rec-pill, .scr-note { border-top-left-radius: 999px; }";
  document.head.appendChild(style);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.head.querySelectorAll("style").forEach((s) => s.remove());
  setBridgeTransport(null);
});

const outlines = () => bridge.calls.filter((c) => c.cmd === "set_aux_window_outline").map((c) => c.args?.outline);

// Lets what the page left for after the current task run.
async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

// The watcher of the card's place that is still on.
const watcher = () => watchers.filter((w) => !w.disconnected).at(-1);

function moved() {
  act(() => watcher()!.callback([{ intersectionRatio: 0.9 } as IntersectionObserverEntry], {} as IntersectionObserver));
}

describe("the card's outline", () => {
  it("is reported when the card appears, again only when it changes size or moves, and as none when it goes", async () => {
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
    await settle();
    expect(outlines().at(-1)).toBeNull();
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(outlines()).toHaveLength(3);
  });

  it("follows a card that moves and keeps its size", async () => {
    box = { left: 93, top: 48, width: 154, height: 62 };
    await renderPage(<RecordingOverlay />);
    expect(outlines()).toEqual([{ x: 93, y: 48, width: 154, height: 62, radius: 31 }]);
    // Watched inside the viewport shrunk to the card: 48 above, 360 - 247 right, 132 - 110 below, 93 left.
    expect(watcher()?.rootMargin).toBe("-48px -113px -22px -93px");
    // Its first answer only tells that the card is where it was measured.
    act(() => watcher()!.callback([{ intersectionRatio: 1 } as IntersectionObserverEntry], {} as IntersectionObserver));
    expect(outlines()).toHaveLength(1);

    box = { left: 93, top: 40, width: 154, height: 62 };
    moved();
    expect(outlines().at(-1)).toEqual({ x: 93, y: 40, width: 154, height: 62, radius: 31 });
    expect(watcher()?.rootMargin).toBe("-40px -113px -30px -93px");
  });

  // A window shown again first paints what its page drew when it was hidden: a card reported from
  // before would let that frame show. Each showing is reported anew, even of the same card.
  it("goes while the window is hidden and is reported anew once it is shown", async () => {
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const turn = (next: DocumentVisibilityState) =>
      act(() => {
        visibility = next;
        document.dispatchEvent(new Event("visibilitychange"));
      });
    box = { left: 93, top: 48, width: 154, height: 62 };
    await renderPage(<RecordingOverlay />);
    const pill = { x: 93, y: 48, width: 154, height: 62, radius: 31 };
    expect(outlines()).toEqual([pill]);
    turn("hidden");
    expect(outlines()).toEqual([pill, null]);
    turn("visible");
    expect(outlines()).toEqual([pill, null, pill]);
  });

  it("of a countdown drawn anew for a new press stays reported in between", async () => {
    box = { left: 8, top: 8, width: 380, height: 40 };
    await renderPage(<EscapeCancelNotification />);
    dispatchDom("vumo-escape-cancel-notification-show", { token: 1 });
    expect(outlines()).toHaveLength(1);
    dispatchDom("vumo-escape-cancel-notification-show", { token: 2 });
    await settle();
    expect(outlines()).toHaveLength(1);
  });
});
