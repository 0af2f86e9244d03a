// The page's route table: the main window's root, and the auxiliary windows' pages by fragment.
// Each window loads only its own page, when it first renders it: a small window never initialises
// the main window's panels.
import { createElement, type ComponentType } from "react";
import { lazyComponent, useFirstFrameDrawn } from "./design/lazyComponent";
import { PermissionCheckScreen } from "./main/LoadingScreen";
import type { WindowLabel, WindowRoute, WindowRoutes } from "./shell/WindowRouter";

// A window's page, loaded before the page's first render (`preload`, which start-up calls) or
// else on first render; nothing is drawn until it is there. (Not a suspending lazy component: the
// framework holds back content revealed after a fallback, which delayed the first paint.)
function lazyPage(label: WindowLabel, load: () => Promise<ComponentType>): WindowRoute {
  const page = lazyComponent(load);
  function LazyPage() {
    const Page = page.use();
    return Page ? createElement(Page) : null;
  }
  return { label, Component: LazyPage, preload: () => page.preload().then(() => undefined) };
}

// The main window's page is a large one: the screen it starts on is drawn first, without running
// the page's code, and the page is loaded once that frame is on the screen.
function pageAfterFirstFrame(label: WindowLabel, load: () => Promise<ComponentType>, first: ComponentType): WindowRoute {
  const page = lazyComponent(load);
  function LazyPage() {
    const Page = page.use(useFirstFrameDrawn());
    return createElement(Page ?? first);
  }
  return { label, Component: LazyPage };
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
  main: pageAfterFirstFrame("main", pageLoaders.main, PermissionCheckScreen),
  byFragment: {
    "#escape-cancel-notification": lazyPage("escape-cancel-notification", pageLoaders["escape-cancel-notification"]),
    "#recording-overlay": lazyPage("recording-overlay", pageLoaders["recording-overlay"]),
    "#transcription-notification": lazyPage("transcription-notification", pageLoaders["transcription-notification"]),
    "#permission-restart-notification": lazyPage(
      "permission-restart-notification",
      pageLoaders["permission-restart-notification"],
    ),
  },
};
