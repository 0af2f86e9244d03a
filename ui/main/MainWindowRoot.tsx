// The main window's tree: one confirm queue for the whole window, then the desktop version gate,
// the onboarding gate and the main window (./gates), whichever shows; under all of them the page
// gives the menu-bar icon's menu the texts of its language.
import { VumoConfirmProvider } from "../design";
import { VersionGate } from "./gates/VersionGate";
import { useTrayMenuTexts } from "./trayMenu";

export function MainWindowRoot() {
  useTrayMenuTexts();
  return (
    <VumoConfirmProvider>
      <VersionGate />
    </VumoConfirmProvider>
  );
}
