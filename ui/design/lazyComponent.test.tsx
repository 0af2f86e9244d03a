import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint, lazyComponent, useFirstFrameDrawn } from "./lazyComponent";

function Loaded() {
  return <p>loaded</p>;
}

function Host({ lazy, enabled = true }: { lazy: ReturnType<typeof lazyComponent<object>>; enabled?: boolean }) {
  const Component = lazy.use(enabled);
  return Component ? <Component /> : <p>waiting</p>;
}

describe("lazyComponent", () => {
  it("draws nothing of it until loaded, loads it once, and then has it at once", async () => {
    const load = vi.fn(() => Promise.resolve(Loaded));
    const lazy = lazyComponent(load);
    const first = render(<Host lazy={lazy} />);
    expect(screen.getByText("waiting")).toBeTruthy();
    expect(await screen.findByText("loaded")).toBeTruthy();
    first.unmount();
    render(<Host lazy={lazy} />);
    expect(screen.getByText("loaded")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("does not load while not enabled", async () => {
    const load = vi.fn(() => Promise.resolve(Loaded));
    const lazy = lazyComponent(load);
    const view = render(<Host lazy={lazy} enabled={false} />);
    await Promise.resolve();
    expect(load).not.toHaveBeenCalled();
    view.rerender(<Host lazy={lazy} enabled />);
    expect(await screen.findByText("loaded")).toBeTruthy();
  });

  it("tries again after a failed load", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("chunk failed")).mockResolvedValue(Loaded);
    const lazy = lazyComponent(load);
    await expect(lazy.preload()).rejects.toThrow("chunk failed");
    await expect(lazy.preload()).resolves.toBe(Loaded);
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("useFirstFrameDrawn", () => {
  it("is false in the first render and true once a frame has passed", async () => {
    const seen: boolean[] = [];
    function Probe() {
      const drawn = useFirstFrameDrawn();
      seen.push(drawn);
      return <p>{drawn ? "drawn" : "first"}</p>;
    }
    render(<Probe />);
    expect(screen.getByText("first")).toBeTruthy();
    expect(await screen.findByText("drawn")).toBeTruthy();
    expect(seen[0]).toBe(false);
  });
});

describe("afterNextPaint", () => {
  // Frames come only when the test draws one; the page's visibility is the test's.
  function page(visibility: DocumentVisibilityState) {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => {
      delete frames[id - 1];
    });
    let state = visibility;
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
    return {
      draw: () => frames.splice(0).forEach((callback) => callback?.(performance.now())),
      hide: () => {
        state = "hidden";
        document.dispatchEvent(new Event("visibilitychange"));
      },
    };
  }
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["a shown page, after its frame is drawn", "visible", (p: ReturnType<typeof page>) => p.draw()],
    ["a hidden page, which draws no frame", "hidden", () => undefined],
    ["a page hidden before its frame came", "visible", (p: ReturnType<typeof page>) => p.hide()],
  ] as const)("goes on in %s", async (_name, visibility, meanwhile) => {
    const p = page(visibility);
    const then = vi.fn();
    afterNextPaint(then);
    if (visibility === "visible") {
      await settled();
      expect(then).not.toHaveBeenCalled();
    }
    meanwhile(p);
    await vi.waitFor(() => expect(then).toHaveBeenCalledTimes(1));
    p.draw();
    p.hide();
    await settled();
    expect(then).toHaveBeenCalledTimes(1);
  });

  it("never runs once cancelled, drawn or hidden", async () => {
    const p = page("visible");
    const then = vi.fn();
    afterNextPaint(then)();
    p.draw();
    p.hide();
    await settled();
    expect(then).not.toHaveBeenCalled();
  });
});
