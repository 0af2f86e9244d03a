// The onboarding gate in front of the main window. Goes straight to the main window until the
// onboarding wizard takes this place.
import { MainWindow, type MainWindowProps } from "../MainWindow";

export type OnboardingGateProps = Pick<MainWindowProps, "desktopVersionPolicy" | "currentVersion">;

export function OnboardingGate({ desktopVersionPolicy, currentVersion }: OnboardingGateProps) {
  return <MainWindow desktopVersionPolicy={desktopVersionPolicy} currentVersion={currentVersion} />;
}
