// The desktop version gate in front of the onboarding gate: the application while the policy lets
// this build continue, else the full-window update screen.
import { UpdateGate, useDesktopVersionGate } from "../../shell/updates";
import { OnboardingGate } from "../onboarding/OnboardingGate";

export function VersionGate() {
  const gate = useDesktopVersionGate();
  if (!gate.canContinue) return <UpdateGate gate={gate} />;
  return <OnboardingGate desktopVersionPolicy={gate.policy} currentVersion={gate.currentVersion} />;
}
