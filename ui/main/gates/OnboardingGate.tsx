// The onboarding gate in front of the main window: the wizard until the permissions and both
// onboarding flags are in place, then the main window.
export { OnboardingGate, type OnboardingGateProps } from "../onboarding/OnboardingGate";
