// A component whose code is loaded on demand: `preload` starts loading it (once; again after a
// failure), `use` gives it once loaded and null until then, starting the load when enabled.
import { useEffect, useState, type ComponentType } from "react";

export interface LazyComponent<P> {
  preload(): Promise<ComponentType<P>>;
  use(enabled?: boolean): ComponentType<P> | null;
}

export function lazyComponent<P>(load: () => Promise<ComponentType<P>>): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  return {
    preload,
    use(enabled = true) {
      const [component, setComponent] = useState<ComponentType<P> | null>(() => loaded);
      useEffect(() => {
        if (component || !enabled) return;
        let live = true;
        void preload().then((next) => {
          if (live) setComponent(() => next);
        });
        return () => {
          live = false;
        };
      }, [component, enabled]);
      return component ?? loaded;
    },
  };
}

// Runs `then` once the next frame has been painted; the answer cancels it. Without frames (no
// page) it runs at once. A hidden page draws no frames (the engine stops them while its window is
// hidden), so a page that is hidden, or hidden before its frame came, goes on without one.
export function afterNextPaint(then: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") {
    then();
    return () => undefined;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame = 0;
  const hidden = () => document.visibilityState === "hidden";
  const go = () => {
    cancelAnimationFrame(frame);
    document.removeEventListener("visibilitychange", onHidden);
    timer ??= setTimeout(then, 0);
  };
  const onHidden = () => {
    if (hidden()) go();
  };
  if (hidden()) {
    go();
  } else {
    frame = requestAnimationFrame(go);
    document.addEventListener("visibilitychange", onHidden);
  }
  return () => {
    cancelAnimationFrame(frame);
    document.removeEventListener("visibilitychange", onHidden);
    clearTimeout(timer);
  };
}

// True from the frame after the component's first one was drawn: work that can wait starts then,
// rather than between the first render and its paint.
export function useFirstFrameDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => afterNextPaint(() => setDrawn(true)), []);
  return drawn;
}
