// The main window until its panels land: the session (loading, sign-in form, signed-in view),
// the page's one recording controller and dictation flow, the settings record they use, and the
// signed-in user for error reports. The signed-in view offers launch at login, the one setting
// that needs no panel of its own.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useDictationFlow, useRecordingController } from "../dictation";
import { useVoiceUsage } from "../shell/api";
import { appDisplayName, LoginForm } from "../shell/auth/LoginForm";
import { useAuthSession } from "../shell/auth/useAuthSession";
import logoUrl from "./assets/vumo-voice-logo.png";
import { setErrorReportingUser } from "../shell/errorReporting";
import { dictationServices } from "./dictationServices";
import { clearHistory } from "./history";
import { LoadingScreen } from "./LoadingScreen";
import { applyRemoteDefaultEnhancementMode, useSettings } from "../shell/settings";

export function MainWindow() {
  const { t } = useTranslation("desktop");
  const auth = useAuthSession({ onSignedOut: clearHistory });
  const { settings, updateSettings, error: settingsError } = useSettings();
  const { usage, refresh: refreshUsage } = useVoiceUsage({ enabled: auth.isAuthenticated });
  const controller = useRecordingController();
  const flow = useDictationFlow({
    auth,
    settings,
    updateSettings,
    controller,
    usage,
    refreshUsage,
    isCapturingHotkey: false,
    t: (key, params) => t(key, params ?? {}),
    services: dictationServices,
  });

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

  const alert = controller.error ?? flow.dictationError ?? settingsError;
  return (
    <main className="signed-in" data-testid="signed-in-view">
      <div data-window-drag="" style={{ height: 28 }} />
      <img className="brand" src={logoUrl} alt={appDisplayName} height={32} />
      <p className="lead">{t("app.signedInAs", { email: user.email })}</p>
      {alert ? (
        <p className="alert show" role="alert">
          {alert}
        </p>
      ) : null}
      <label className="set-row">
        <input
          type="checkbox"
          name="autoStart"
          checked={settings.autoStart}
          onChange={(event) => void updateSettings({ autoStart: event.target.checked })}
        />
        <span className="lbl">{t("app.launchAtLogin")}</span>
      </label>
      <button className="btn btn-ghost btn-sm" type="button" onClick={() => void auth.logout()}>
        {t("auth.signOutButton")}
      </button>
    </main>
  );
}
