import { act, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { windowRoutes } from "./routes";
import { setBridgeTransport } from "./shell/bridge";
import { bootstrapApp } from "./shell/bootstrap";
import { translationResources } from "./texts";

// Records when the main window's page code is first run.
const mainPage = vi.hoisted(() => ({ ran: vi.fn() }));
vi.mock("./main/MainWindowRoot", () => {
  mainPage.ran();
  return { MainWindowRoot: () => <p>the main window</p> };
});

afterEach(() => {
  setBridgeTransport(null);
  window.localStorage.clear();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("the main window's first frame", () => {
  it("shows the permission check before the page's code runs, and the page once it is drawn", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    setBridgeTransport({ invoke: () => new Promise(() => undefined), listen: () => new Promise(() => undefined) });
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => bootstrapApp({ routes: windowRoutes, resources: translationResources }));
    expect(screen.getByTestId("loading-screen").textContent).toContain("Checking permissions...");
    // However long the frame takes.
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(mainPage.ran).not.toHaveBeenCalled();
    await act(async () => frames.splice(0).forEach((callback) => callback(performance.now())));
    expect(await screen.findByText("the main window")).toBeTruthy();
    expect(mainPage.ran).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId("loading-screen")).toBeNull();
  });
});
