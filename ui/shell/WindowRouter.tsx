// Every window loads the same page; the URL fragment, read once, picks the component from the
// route table the entry hands in.
import type { ComponentType } from "react";

export type WindowLabel =
  | "main"
  | "escape-cancel-notification"
  | "recording-overlay"
  | "transcription-notification"
  | "permission-restart-notification";

export interface WindowRoute {
  label: WindowLabel;
  Component: ComponentType;
  // Loads what the component needs, so the page's first render draws it.
  preload?: () => Promise<void>;
}

// The main window's route, and the auxiliary windows' pages by fragment ("#recording-overlay").
export interface WindowRoutes {
  main: WindowRoute;
  byFragment: Record<string, WindowRoute>;
}

// Exact comparison: any other fragment, or none, is the main window.
export function routeForFragment(routes: WindowRoutes, fragment: string): WindowRoute {
  return Object.prototype.hasOwnProperty.call(routes.byFragment, fragment) ? routes.byFragment[fragment] : routes.main;
}

export function WindowRouter({ routes, fragment }: { routes: WindowRoutes; fragment: string }) {
  const { Component } = routeForFragment(routes, fragment);
  return <Component />;
}
