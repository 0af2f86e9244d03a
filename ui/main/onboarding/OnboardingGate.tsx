// The onboarding gate in front of the main window: the onboarding wizard until both flags are
// written, both permissions are granted and no restart is pending, then the main window. Its
// hooks stay mounted for the page's life, so a permission lost later brings the wizard back.
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { useSettings } from "../../shell/settings";
import { lazyComponent, useFirstFrameDrawn } from "../../design";
import { LoadingScreen } from "../LoadingScreen";
import type { MainWindowProps } from "../MainWindow";
import type { OnboardingWizardProps } from "./OnboardingWizard";
import { useOnboardingWizardProgress } from "./useOnboardingWizardProgress";
import { usePermissions } from "./usePermissions";

// The two screens behind the gate are loaded while it waits for its checks, once the loading
// screen is drawn: the page paints without first running the whole main window's code. The main
// window comes first.
export const gateScreens = {
  main: lazyComponent<MainWindowProps>(() => import("../MainWindow").then((m) => m.MainWindow)),
  wizard: lazyComponent<OnboardingWizardProps>(() => import("./OnboardingWizard").then((m) => m.OnboardingWizard)),
};

export type OnboardingGateProps = Pick<MainWindowProps, "desktopVersionPolicy" | "currentVersion">;

export function OnboardingGate({ desktopVersionPolicy, currentVersion }: OnboardingGateProps) {
  const { t } = useTranslation("desktop");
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

  const drawn = useFirstFrameDrawn();
  const MainWindow = gateScreens.main.use(drawn);
  const OnboardingWizard = gateScreens.wizard.use(MainWindow !== null);

  if (
    permissions.isLoading ||
    !permissions.snapshot ||
    wizard.isLoading ||
    settingsLoading ||
    !MainWindow ||
    !OnboardingWizard
  ) {
    return <LoadingScreen message={t("root.checkingPermissions")} />;
  }
  if (wizard.needsWizard || permissions.needsOnboarding || permissions.restartRequiredPermission !== null) {
    return (
      <OnboardingWizard
        permissionSnapshot={permissions.snapshot}
        permissionsPending={permissions.isPending}
        restartRequiredPermission={permissions.restartRequiredPermission}
        onOpenPermissionSettings={permissions.openSettings}
        onRestartApp={permissions.restartApp}
        onDismissRestartPrompt={permissions.dismissRestartPrompt}
        recordingTrigger={settings.recordingTrigger}
        hotkey={settings.hotkey}
        updateSettings={updateSettings}
        onComplete={complete}
      />
    );
  }
  return <MainWindow desktopVersionPolicy={desktopVersionPolicy} currentVersion={currentVersion} />;
}
