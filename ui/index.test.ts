import { afterEach, describe, expect, it, vi } from "vitest";

// Records when the page's start, and with it the framework's code, first runs.
const start = vi.hoisted(() => ({ ran: vi.fn() }));
vi.mock("./start", () => ({ startPage: start.ran }));

afterEach(() => {
  document.body.innerHTML = "";
  window.location.hash = "";
  vi.restoreAllMocks();
  vi.resetModules();
  start.ran.mockReset();
});

async function loadEntry(hash: string): Promise<FrameRequestCallback[]> {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
  window.location.hash = hash;
  document.body.innerHTML = '<div id="root"></div>';
  await import("./index");
  return frames;
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("the entry", () => {
  it("draws the main window's permission check, and starts the page only once that frame is drawn", async () => {
    const frames = await loadEntry("");
    expect(document.querySelector('[data-testid="loading-screen"]')?.textContent).toContain("Checking permissions...");
    await settled();
    expect(start.ran).not.toHaveBeenCalled();
    frames.splice(0).forEach((callback) => callback(performance.now()));
    await vi.waitFor(() => expect(start.ran).toHaveBeenCalledTimes(1));
  });

  it("starts a small window's page at once, drawing nothing of the main window", async () => {
    await loadEntry("#recording-overlay");
    await vi.waitFor(() => expect(start.ran).toHaveBeenCalledTimes(1));
    expect(document.querySelector('[data-testid="loading-screen"]')).toBeNull();
  });
});
