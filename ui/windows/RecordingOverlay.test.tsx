import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { RecordingOverlay, initialBarHeight, meterFrame } from "./RecordingOverlay";
import { dispatchDom, installFakeBridge, renderPage, type FakeBridge } from "./testHarness";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  delete window.__VUMO_RECORDING_OVERLAY_MODE;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setBridgeTransport(null);
});

const pill = () => document.querySelector(".overlay-dock > div") as HTMLElement;
const root = () => screen.getByLabelText("Recording overlay");

describe("RecordingOverlay", () => {
  it("shows the meter, then the quiet text, then the meter again", async () => {
    await renderPage(<RecordingOverlay />);
    expect(root().dataset.mode).toBe("recording");
    expect(pill().className).toBe("rec-pill");
    expect(document.querySelectorAll(".rec-wave-bar")).toHaveLength(15);
    bridge.emit("recording-overlay-level", { level: 0.5, input_dbfs: -30, low_input: true });
    expect(screen.getByText("Microphone input is quiet")).toBeTruthy();
    expect(pill().className).toBe("rec-pill low-input");
    expect(document.querySelector(".rec-wave")).toBeNull();
    bridge.emit("recording-overlay-level", { level: 0.5, low_input: "yes" });
    expect(screen.queryByText("Microphone input is quiet")).toBeNull();
    expect(document.querySelector(".rec-wave")).not.toBeNull();
  });

  it.each([
    ["processing", "rec-pill processing", "Processing"],
    ["copied", "rec-pill done", "Copied to clipboard"],
    ["something-new", "rec-pill", "Processing"],
  ])("mode %s gives %s", async (mode, classes, text) => {
    await renderPage(<RecordingOverlay />);
    bridge.emit("recording-overlay-mode", { mode });
    expect(pill().className).toBe(classes);
    expect(screen.getByText(text)).toBeTruthy();
    expect(root().dataset.mode).toBe(mode);
  });

  it("resets level and quiet input only for the recording mode", async () => {
    await renderPage(<RecordingOverlay />);
    bridge.emit("recording-overlay-level", { level: 0.4, low_input: true });
    bridge.emit("recording-overlay-mode", { mode: "processing" });
    dispatchDom("vumo-recording-overlay-mode", { mode: "processing" });
    expect(pill().className).toBe("rec-pill processing");
    dispatchDom("vumo-recording-overlay-mode", { mode: "recording" });
    expect(pill().className).toBe("rec-pill");
    expect(screen.queryByText("Microphone input is quiet")).toBeNull();
  });

  it("starts in the mode injected before it mounted and ignores a DOM event without detail", async () => {
    window.__VUMO_RECORDING_OVERLAY_MODE = "processing";
    await renderPage(<RecordingOverlay />);
    expect(root().dataset.mode).toBe("processing");
    dispatchDom("vumo-recording-overlay-mode");
    expect(root().dataset.mode).toBe("processing");
  });

  it("changes to the slow label after five seconds and steps its dots; the same mode again restarts nothing", async () => {
    vi.useFakeTimers();
    await renderPage(<RecordingOverlay />);
    bridge.emit("recording-overlay-mode", { mode: "processing" });
    const active = () =>
      Array.from(document.querySelectorAll(".rec-progress-dot")).findIndex((d) => d.classList.contains("active"));
    expect(active()).toBe(0);
    const steps: number[] = [];
    for (let i = 0; i < 3; i++) {
      act(() => vi.advanceTimersByTime(180));
      steps.push(active());
    }
    expect(steps).toEqual([1, 2, 0]);
    act(() => vi.advanceTimersByTime(4000));
    bridge.emit("recording-overlay-mode", { mode: "processing" });
    act(() => vi.advanceTimersByTime(460));
    expect(screen.getByText("Taking longer than usual")).toBeTruthy();
    bridge.emit("recording-overlay-mode", { mode: "recording" });
    bridge.emit("recording-overlay-mode", { mode: "processing" });
    expect(screen.getByText("Processing")).toBeTruthy();
  });

  it("shows the texts in Traditional Chinese", async () => {
    await renderPage(<RecordingOverlay />, "zh-TW");
    bridge.emit("recording-overlay-mode", { mode: "copied" });
    expect(screen.getByText("已複製到剪貼簿")).toBeTruthy();
  });

  it("makes the page transparent while mounted and restores the styles exactly", async () => {
    const rootElement = document.createElement("div");
    rootElement.id = "root";
    rootElement.style.cssText = "color: red;";
    document.body.appendChild(rootElement);
    document.body.style.cssText = "margin: 3px;";
    const page = await renderPage(<RecordingOverlay />);
    expect(document.documentElement.style.background).toBe("transparent");
    expect(document.body.style.overflow).toBe("hidden");
    expect(rootElement.style.background).toBe("transparent");
    page.unmount();
    expect(document.body.style.cssText).toBe("margin: 3px;");
    expect(rootElement.style.cssText).toBe("color: red;");
    expect(document.documentElement.style.cssText).toBe("");
    rootElement.remove();
    document.body.style.cssText = "";
  });

  it("detaches its listeners on unmount", async () => {
    const page = await renderPage(<RecordingOverlay />);
    expect(bridge.listening("recording-overlay-level")).toBe(1);
    page.unmount();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(bridge.listening("recording-overlay-level")).toBe(0);
    expect(bridge.listening("recording-overlay-mode")).toBe(0);
  });
});

describe("meter", () => {
  it("has the documented bar shapes", () => {
    expect(initialBarHeight(0)).toBe(6);
    expect(initialBarHeight(7)).toBeCloseTo(12.4);
    // No input still ripples: floor 0.15 of 24 px in the middle bar at the wave's top.
    const t = (Math.PI / 2 - 0.4 * 7) / 8;
    const quiet = meterFrame(0, 0, t);
    expect(quiet.heights[7]).toBeCloseTo(4 + 0.15 * 24);
    const loud = meterFrame(1, 1, t);
    expect(loud.smoothed).toBe(1);
    expect(loud.heights[7]).toBeCloseTo(28);
    expect(meterFrame(0, 1, 0).smoothed).toBeCloseTo(0.4);
  });
});
