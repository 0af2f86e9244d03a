// The main window's tree: one confirm queue for the whole window, then the desktop version gate,
// the onboarding gate and the main window (./gates).
import { VumoConfirmProvider } from "../design";
import { VersionGate } from "./gates/VersionGate";

export function MainWindowRoot() {
  return (
    <VumoConfirmProvider>
      <VersionGate />
    </VumoConfirmProvider>
  );
}
