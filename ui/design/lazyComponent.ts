// A component whose code is loaded on demand: `preload` starts loading it (once; again after a
// failure), `use` gives it once loaded and null until then, starting the load when enabled.
import { useEffect, useState, type ComponentType } from "react";
import { afterNextPaint } from "./afterNextPaint";

export { afterNextPaint };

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

// True from the frame after the component's first one was drawn: work that can wait starts then,
// rather than between the first render and its paint.
export function useFirstFrameDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => afterNextPaint(() => setDrawn(true)), []);
  return drawn;
}
