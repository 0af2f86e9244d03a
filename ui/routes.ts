// The page's route table: the main window's root, and the auxiliary windows' pages by fragment.
// Each window loads only its own page, when it first renders it: a small window never initialises
// the main window's panels.
import { createElement, useEffect, useState, type ComponentType } from "react";
import type { WindowRoutes } from "./shell/WindowRouter";

// A window's page, loaded on first render; nothing is drawn until it is there. (Not a suspending
// lazy component: the framework holds back content revealed after a fallback, which delayed the
// first paint.)
function lazyPage(load: () => Promise<ComponentType>): ComponentType {
  let loaded: ComponentType | null = null;
  return function LazyPage() {
    const [Page, setPage] = useState<ComponentType | null>(() => loaded);
    useEffect(() => {
      if (Page) return;
      let live = true;
      void load().then((component) => {
        loaded = component;
        if (live) setPage(() => component);
      });
      return () => {
        live = false;
      };
    }, [Page]);
    return Page ? createElement(Page) : null;
  };
}

export const pageLoaders = {
  main: () => import("./main/MainWindowRoot").then((m) => m.MainWindowRoot),
  "escape-cancel-notification": () =>
    import("./windows/EscapeCancelNotification").then((m) => m.EscapeCancelNotification),
  "recording-overlay": () => import("./windows/RecordingOverlay").then((m) => m.RecordingOverlay),
  "transcription-notification": () =>
    import("./windows/TranscriptionNotification").then((m) => m.TranscriptionNotification),
  "permission-restart-notification": () =>
    import("./windows/PermissionRestartNotification").then((m) => m.PermissionRestartNotification),
} satisfies Record<string, () => Promise<ComponentType>>;

export const windowRoutes: WindowRoutes = {
  main: { label: "main", Component: lazyPage(pageLoaders.main) },
  byFragment: {
    "#escape-cancel-notification": {
      label: "escape-cancel-notification",
      Component: lazyPage(pageLoaders["escape-cancel-notification"]),
    },
    "#recording-overlay": { label: "recording-overlay", Component: lazyPage(pageLoaders["recording-overlay"]) },
    "#transcription-notification": {
      label: "transcription-notification",
      Component: lazyPage(pageLoaders["transcription-notification"]),
    },
    "#permission-restart-notification": {
      label: "permission-restart-notification",
      Component: lazyPage(pageLoaders["permission-restart-notification"]),
    },
  },
};
