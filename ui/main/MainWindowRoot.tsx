// The main window's tree. The version gate and the onboarding gate are not part of this build, so
// the root goes straight to the main window.
import { MainWindow } from "./MainWindow";

export function MainWindowRoot() {
  return <MainWindow />;
}
