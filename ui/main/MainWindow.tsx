// The main window: the session (loading screen, sign-in form, signed-in layout) and the services
// the panels share: settings, usage, organisation contexts, the recording controller and the
// dictation flow, which answers the hotkeys even while the window is hidden. The layout, and where
// the panels plug in, is ./layout/MainLayout.tsx.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useDictationFlow, useRecordingController } from "../dictation";
import { useOrganizationContexts, useVoiceUsage } from "../shell/api";
import { LoginForm } from "../shell/auth/LoginForm";
import { useAuthSession } from "../shell/auth/useAuthSession";
import { builtInAppVersion } from "../shell/buildSettings";
import { setErrorReportingUser } from "../shell/errorReporting";
import { applyRemoteDefaultEnhancementMode, useSettings } from "../shell/settings";
import { activeContextLabels, formatContextMeta } from "./account/accountLabels";
import { AccountMenu } from "./account/AccountMenu";
import { dictationServices } from "./dictationServices";
import { clearHistory, upgradeHistoryStore } from "./history";
import { LoadingScreen } from "./LoadingScreen";
import { MainLayout } from "./layout/MainLayout";
import { useSettingsHotkeys } from "./settings/useSettingsHotkeys";
import {
  guardView,
  isStackedLayout,
  resolveLatestVersion,
  teamEntryMode,
  type MainView,
} from "./layout/navigation";
import { UpdatePillSlot } from "./layout/UpdatePillSlot";
import { useSuppressContextMenu } from "./layout/useSuppressContextMenu";
import { useWindowWidth } from "./layout/useWindowWidth";
import { useDictionaryController } from "./panels/dictionary/useDictionaryController";
import type { MainPanelProps } from "./panels";

export interface DesktopVersionPolicyLike {
  latestVersion?: string | null;
  recommendedVersion?: string | null;
}

export interface MainWindowProps {
  desktopVersionPolicy?: DesktopVersionPolicyLike | null;
  currentVersion?: string;
  initialView?: MainView;
}

export function MainWindow({
  desktopVersionPolicy = null,
  currentVersion = builtInAppVersion,
  initialView = "overview",
}: MainWindowProps) {
  useSuppressContextMenu();
  const { t } = useTranslation("desktop");
  const auth = useAuthSession({ onSignedOut: clearHistory, beforeSessionCheck: upgradeHistoryStore });
  const settingsHook = useSettings();
  const { settings, updateSettings, error: settingsError, wasReset: settingsWereReset } = settingsHook;
  const { usage, refresh: refreshUsage } = useVoiceUsage({ enabled: auth.isAuthenticated });
  const organization = useOrganizationContexts({ enabled: auth.isAuthenticated });
  const controller = useRecordingController();
  const dictionaries = useDictionaryController({ isAuthenticated: auth.isAuthenticated });
  const [view, setView] = useState<MainView>(initialView);
  // The hotkey recorders live here: while one captures keys the dictation hotkeys do nothing.
  const hotkeys = useSettingsHotkeys(settings, updateSettings, view === "settings");
  const isCapturingHotkey = hotkeys.isCapturing;
  const flow = useDictationFlow({
    auth,
    settings,
    updateSettings,
    controller,
    usage,
    refreshUsage,
    isCapturingHotkey,
    // Until the list has come, the flow cannot tell a deleted dictionary from one not yet loaded.
    dictionaries: dictionaries.listLoaded ? dictionaries.dictionaries : undefined,
    t: (key, params) => t(key, params ?? {}),
    services: dictationServices,
  });
  const windowWidth = useWindowWidth();

  const teamMode = teamEntryMode(organization.active);
  useEffect(() => {
    setView((current) => guardView(current, teamMode));
  }, [teamMode]);
  const selectView = useCallback((next: MainView) => setView(guardView(next, teamMode)), [teamMode]);

  const user = auth.user;
  useEffect(() => {
    setErrorReportingUser(user ? { id: user.id, email: user.email } : null);
  }, [user]);

  const defaultMode = auth.isAuthenticated ? usage?.defaultEnhancementMode : undefined;
  useEffect(() => {
    if (!defaultMode) return;
    applyRemoteDefaultEnhancementMode(defaultMode, updateSettings).catch((error) => {
      console.warn("Failed to apply the remote default enhancement mode", error);
    });
  }, [defaultMode, updateSettings]);

  if (auth.isLoading) return <LoadingScreen message={t("app.loadingSession")} />;
  if (!auth.isAuthenticated || !user) {
    return (
      <LoginForm error={auth.error} requestOtp={auth.requestOtp} verifyOtp={auth.verifyOtp} clearError={auth.clearError} />
    );
  }

  const settingsNotice = settingsWereReset ? t("settings.resetNotice") : null;
  const pageMessage =
    [controller.error, flow.dictationError, settingsError, settingsNotice, dictionaries.error].find((text) => !!text) ?? null;
  const panelProps: MainPanelProps = {
    view,
    auth,
    settings: settingsHook,
    usage,
    refreshUsage,
    organization,
    controller,
    flow,
    windowWidth,
    isStackedLayout: isStackedLayout(windowWidth),
    dictionaries,
    hotkeys,
  };
  const labels = activeContextLabels(t, organization.active);
  return (
    <MainLayout
      view={view}
      onSelectView={selectView}
      teamMode={teamMode}
      panelProps={panelProps}
      pageMessage={pageMessage}
      updatePill={
        <UpdatePillSlot
          currentVersion={currentVersion}
          latestVersion={resolveLatestVersion(desktopVersionPolicy, null)}
        />
      }
      accountMenu={
        <AccountMenu
          email={user.email ?? ""}
          onLogout={auth.logout}
          orgName={labels.orgName}
          roleLabel={labels.roleLabel}
          planLabel={labels.planLabel}
          contexts={organization.contexts}
          activeContextKey={organization.activeKey}
          onSelectContext={organization.selectContext}
          formatContextMeta={(context) => formatContextMeta(t, context)}
        />
      }
    />
  );
}
