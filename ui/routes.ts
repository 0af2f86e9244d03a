// The page's route table: the main window's root, and the auxiliary windows' pages by fragment.
import { MainWindowRoot } from "./main/MainWindowRoot";
import type { WindowRoutes } from "./shell/WindowRouter";
import { EscapeCancelNotification } from "./windows/EscapeCancelNotification";
import { PermissionRestartNotification } from "./windows/PermissionRestartNotification";
import { RecordingOverlay } from "./windows/RecordingOverlay";
import { TranscriptionNotification } from "./windows/TranscriptionNotification";

export const windowRoutes: WindowRoutes = {
  main: { label: "main", Component: MainWindowRoot },
  byFragment: {
    "#escape-cancel-notification": { label: "escape-cancel-notification", Component: EscapeCancelNotification },
    "#recording-overlay": { label: "recording-overlay", Component: RecordingOverlay },
    "#transcription-notification": { label: "transcription-notification", Component: TranscriptionNotification },
    "#permission-restart-notification": {
      label: "permission-restart-notification",
      Component: PermissionRestartNotification,
    },
  },
};
