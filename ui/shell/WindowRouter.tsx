// Every window loads the same page; the URL fragment, read once, picks the component.
import type { ComponentType } from "react";
import { MainWindowRoot } from "./MainWindowRoot";

export type WindowLabel =
  | "main"
  | "escape-cancel-notification"
  | "recording-overlay"
  | "transcription-notification"
  | "permission-restart-notification";

export interface WindowRoute {
  label: WindowLabel;
  Component: ComponentType;
}

// An auxiliary window whose page component is not part of this build shows an empty,
// transparent page: the native side still creates, places and hides the window.
function EmptyAuxiliaryPage() {
  return null;
}

// The auxiliary windows' page components, by fragment.
const auxiliaryPages: Record<string, WindowRoute> = {
  "#escape-cancel-notification": { label: "escape-cancel-notification", Component: EmptyAuxiliaryPage },
  "#recording-overlay": { label: "recording-overlay", Component: EmptyAuxiliaryPage },
  "#transcription-notification": { label: "transcription-notification", Component: EmptyAuxiliaryPage },
  "#permission-restart-notification": { label: "permission-restart-notification", Component: EmptyAuxiliaryPage },
};

const mainRoute: WindowRoute = { label: "main", Component: MainWindowRoot };

// Exact comparison: any other fragment, or none, is the main window.
export function routeForFragment(fragment: string): WindowRoute {
  return Object.prototype.hasOwnProperty.call(auxiliaryPages, fragment) ? auxiliaryPages[fragment] : mainRoute;
}

export function WindowRouter({ fragment }: { fragment: string }) {
  const { Component } = routeForFragment(fragment);
  return <Component />;
}
