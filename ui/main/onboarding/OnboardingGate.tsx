// The onboarding gate in front of the main window: the onboarding wizard until both flags are
// written, both permissions are granted and no restart is pending, then the main window. Its
// hooks stay mounted for the page's life, so a permission lost later brings the wizard back.
import { useCallback } from "react";
import { useSettings } from "../../shell/settings";
import { lazyComponent, useFirstFrameDrawn } from "../../design";
import { PermissionCheckScreen } from "../LoadingScreen";
import type { MainWindowProps } from "../MainWindow";
import type { OnboardingWizardProps } from "./OnboardingWizard";
import { useOnboardingWizardProgress } from "./useOnboardingWizardProgress";
import { usePermissions } from "./usePermissions";

// The screens behind the gate are loaded once the loading screen is drawn, while the gate waits for
// its checks: the page paints without first running the whole main window's code.
export const gateScreens = {
  main: lazyComponent<MainWindowProps>(() => import("../MainWindow").then((m) => m.MainWindow)),
  wizard: lazyComponent<OnboardingWizardProps>(() => import("./OnboardingWizard").then((m) => m.OnboardingWizard)),
};

export type OnboardingGateProps = Pick<MainWindowProps, "desktopVersionPolicy" | "currentVersion">;

export function OnboardingGate({ desktopVersionPolicy, currentVersion }: OnboardingGateProps) {
  const permissions = usePermissions();
  const wizard = useOnboardingWizardProgress();
  const { settings, updateSettings, isLoading: settingsLoading } = useSettings();
  const { completeOnboarding } = permissions;
  const { completeWizard } = wizard;

  const complete = useCallback(async () => {
    const permissionsDone = await completeOnboarding();
    const wizardDone = await completeWizard();
    return permissionsDone && wizardDone;
  }, [completeOnboarding, completeWizard]);

  const checked = !permissions.isLoading && !!permissions.snapshot && !wizard.isLoading && !settingsLoading;
  const showsWizard =
    checked && (wizard.needsWizard || permissions.needsOnboarding || permissions.restartRequiredPermission !== null);
  const drawn = useFirstFrameDrawn();
  const MainWindow = gateScreens.main.use(drawn);
  // Only a user who needs it runs the wizard's code.
  const OnboardingWizard = gateScreens.wizard.use(drawn && showsWizard);

  const loading = <PermissionCheckScreen />;
  if (!permissions.snapshot || !checked) return loading;
  if (showsWizard) {
    if (!OnboardingWizard) return loading;
    return (
      <OnboardingWizard
        permissionSnapshot={permissions.snapshot}
        permissionsPending={permissions.isPending}
        restartRequiredPermission={permissions.restartRequiredPermission}
        onOpenPermissionSettings={permissions.openSettings}
        permissionSettingsNotice={permissions.settingsNotice}
        onRestartApp={permissions.restartApp}
        onDismissRestartPrompt={permissions.dismissRestartPrompt}
        recordingTrigger={settings.recordingTrigger}
        hotkey={settings.hotkey}
        updateSettings={updateSettings}
        onComplete={complete}
      />
    );
  }
  if (!MainWindow) return loading;
  return <MainWindow desktopVersionPolicy={desktopVersionPolicy} currentVersion={currentVersion} />;
}
