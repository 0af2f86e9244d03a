import { render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

afterEach(() => {
  delete window.__VUMO_IPC__;
  performance.clearMarks();
});

it("tells the shell once per page, after the first screen's frame, and marks the time", async () => {
  vi.resetModules();
  const { useFirstScreen } = await import("./useFirstScreen");
  const firstScreenDrawn = vi.fn();
  window.__VUMO_IPC__ = { invoke: vi.fn(), listen: vi.fn(), firstScreenDrawn };
  function Screen() {
    useFirstScreen();
    return <p>screen</p>;
  }
  render(<Screen />);
  expect(firstScreenDrawn).not.toHaveBeenCalled();
  await vi.waitFor(() => expect(firstScreenDrawn).toHaveBeenCalledTimes(1), { timeout: 20_000 });
  expect(performance.getEntriesByName("first-screen")).toHaveLength(1);

  // A later screen (the layout after signing in) tells nothing more.
  render(<Screen />);
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  expect(firstScreenDrawn).toHaveBeenCalledTimes(1);
});

it("does nothing in a page without the shell's handler", async () => {
  vi.resetModules();
  const { announceFirstScreen } = await import("./bridge");
  window.__VUMO_IPC__ = { invoke: vi.fn(), listen: vi.fn() };
  announceFirstScreen();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  expect(performance.getEntriesByName("first-screen")).toHaveLength(1);
});
