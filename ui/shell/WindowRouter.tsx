// Every window loads the same page; the URL fragment, read once, picks the component.
import type { ComponentType } from "react";
import { EscapeCancelNotification } from "../windows/EscapeCancelNotification";
import { PermissionRestartNotification } from "../windows/PermissionRestartNotification";
import { RecordingOverlay } from "../windows/RecordingOverlay";
import { TranscriptionNotification } from "../windows/TranscriptionNotification";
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

// The auxiliary windows' page components, by fragment.
const auxiliaryPages: Record<string, WindowRoute> = {
  "#escape-cancel-notification": { label: "escape-cancel-notification", Component: EscapeCancelNotification },
  "#recording-overlay": { label: "recording-overlay", Component: RecordingOverlay },
  "#transcription-notification": { label: "transcription-notification", Component: TranscriptionNotification },
  "#permission-restart-notification": {
    label: "permission-restart-notification",
    Component: PermissionRestartNotification,
  },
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
