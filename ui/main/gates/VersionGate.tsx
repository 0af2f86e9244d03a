// The desktop version gate in front of the onboarding gate. Lets everyone through, with no
// policy, until the version check takes this place.
import { builtInAppVersion } from "../../shell/buildSettings";
import { OnboardingGate } from "./OnboardingGate";

export function VersionGate() {
  return <OnboardingGate desktopVersionPolicy={null} currentVersion={builtInAppVersion} />;
}
