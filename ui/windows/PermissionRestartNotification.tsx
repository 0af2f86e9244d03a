// "Microphone access is ready": asks for a restart after a permission was granted while the
// application ran. This window takes clicks: Later hides it, Restart App restarts the program.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../shell/bridge";
import { detailOf, isRecord, subscribePageEvents } from "./pageEvents";
import { useCardOutline } from "./useCardOutline";
import { useTransparentWindow } from "./useTransparentWindow";

function relaunchApp(): Promise<unknown> {
  return invokeCommand("plugin:process|restart");
}

export function PermissionRestartNotification() {
  const { t } = useTranslation("desktop");
  const [permission, setPermission] = useState<string | null>(null);
  const outline = useCardOutline();

  useTransparentWindow();

  useEffect(() => {
    const clear = () => setPermission(null);
    return subscribePageEvents(
      [
        {
          event: "permission-restart-notification-show",
          handler: ({ payload }) => {
            if (isRecord(payload) && typeof payload.permission === "string") setPermission(payload.permission);
          },
        },
        { event: "permission-restart-notification-hide", handler: clear },
      ],
      [
        {
          event: "vumo-permission-restart-notification-show",
          handler: (event) => {
            const detail = detailOf(event);
            if (isRecord(detail) && typeof detail.permission === "string" && detail.permission !== "") {
              setPermission(detail.permission);
            }
          },
        },
        { event: "vumo-permission-restart-notification-hide", handler: clear },
      ],
    );
  }, []);

  if (!permission) return null;
  const microphone = permission === "microphone";
  // Turning the desktop's accessibility switch on needs no restart of this application, only of the
  // programs that were already running: they decide at start whether to show their fields.
  const accessibility = permission === "accessibility";
  const title = microphone
    ? "notification.microphoneReadyTitle"
    : accessibility
      ? "notification.accessibilityOnTitle"
      : "notification.permissionChangeTitle";
  const message = microphone
    ? "permissions.restartForMicrophoneMessage"
    : accessibility
      ? "permissions.restartProgramsMessage"
      : "permissions.restartForPermissionMessage";
  return (
    <div className="overlay-root" aria-label={t("notification.permissionRestartAriaLabel")}>
      <div className="overlay-dock">
        <div className="scr-note show permission-note" role="status" ref={outline}>
          <span className="sn-body">
            <span className="sn-title">{t(title)}</span>
            <span className="sn-msg">{t(message)}</span>
          </span>
          <span className="sn-acts">
            <button type="button" className="sn-btn" onClick={() => void invokeCommand("hide_permission_restart_notification")}>
              {t("notification.laterButton")}
            </button>
            {!accessibility && (
              <button type="button" className="sn-btn primary" onClick={() => void relaunchApp()}>
                {t("permissions.restartAppButton")}
              </button>
            )}
          </span>
        </div>
      </div>
    </div>
  );
}
