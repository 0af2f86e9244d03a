import { Component, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bootstrapApp } from "./bootstrap";
import type { RootErrorHandlers } from "./errorReporting";
import { mergeTextTrees } from "./i18n";
import type { WindowRoutes } from "./WindowRouter";

const handlers = vi.hoisted(() => ({
  onUncaughtError: vi.fn(),
  onCaughtError: vi.fn(),
  onRecoverableError: vi.fn(),
}));

vi.mock("./errorReporting", async (original) => ({
  ...(await original<typeof import("./errorReporting")>()),
  createRootErrorHandlers: (): RootErrorHandlers => handlers,
}));

function Broken(): ReactNode {
  throw new Error("render failed");
}

class Boundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? <p>fallback</p> : this.props.children;
  }
}

const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
beforeEach(() => {
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
});
afterEach(() => {
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
  document.body.innerHTML = "";
  vi.clearAllMocks();
});

describe("the page root's error reporting", () => {
  it.each([
    ["an uncaught render error", () => <Broken />, "onUncaughtError"],
    ["a render error an error boundary caught", () => <Boundary><Broken /></Boundary>, "onCaughtError"],
  ] as const)("reports %s", async (_name, Page, callback) => {
    document.body.innerHTML = '<div id="root"></div>';
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const routes: WindowRoutes = { main: { label: "main", Component: Page }, byFragment: {} };
    // Outside act, as in the page: inside it React rethrows instead of reporting.
    bootstrapApp({ routes, resources: mergeTextTrees([]) });
    await vi.waitFor(() => expect(handlers[callback]).toHaveBeenCalled(), { timeout: 20_000 });
    expect((handlers[callback].mock.calls[0][0] as Error).message).toBe("render failed");
    const other = callback === "onUncaughtError" ? "onCaughtError" : "onUncaughtError";
    expect(handlers[other]).not.toHaveBeenCalled();
  });
});

describe("the window's page at start", () => {
  it.each([
    ["loaded", () => Promise.resolve()],
    ["that failed to load", () => Promise.reject(new Error("chunk failed"))],
  ])("is rendered once its preload has %s, and not before", async (_name, outcome) => {
    document.body.innerHTML = '<div id="root"></div>';
    let settle!: () => void;
    const preloaded = new Promise<void>((resolve) => (settle = resolve)).then(outcome);
    const routes: WindowRoutes = {
      main: { label: "main", Component: () => <p>the page</p>, preload: () => preloaded },
      byFragment: {},
    };
    bootstrapApp({ routes, resources: mergeTextTrees([]) });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(document.getElementById("root")?.textContent).toBe("");
    settle();
    await vi.waitFor(() => expect(document.getElementById("root")?.textContent).toBe("the page"), { timeout: 20_000 });
  });
});
