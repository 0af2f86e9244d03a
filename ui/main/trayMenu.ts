// The menu-bar icon's menu and its status titles (its tooltip) speak the interface language: the
// native side keeps English texts until the main window's page tells it the texts of the language
// it shows, at start and on every change.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../shell/bridge";

export function useTrayMenuTexts(): void {
  const { t, i18n } = useTranslation("desktop");
  const language = i18n.resolvedLanguage ?? i18n.language;
  useEffect(() => {
    invokeCommand("set_tray_menu_texts", {
      openWindow: t("tray.openWindow"),
      quit: t("tray.quit"),
      idleTitle: t("tray.idleTitle"),
      recordingTitle: t("tray.recordingTitle"),
      transcribingTitle: t("tray.transcribingTitle"),
    }).catch((error: unknown) => console.warn("[tray] the menu texts were not applied", error));
  }, [language, t]);
}
