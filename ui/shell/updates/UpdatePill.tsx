// The sidebar's update button: offers a newer version, shows the download, then restarts.
import clsx from "clsx";
import { ArrowUp, X } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { AppUpdater } from "./useAppUpdater";
import { isNewerVersion, normalizeVersion } from "./versions";

export interface UpdatePillProps {
  currentVersion: string;
  latestVersion: string | null;
  updater: AppUpdater;
}

export function UpdatePill({ currentVersion, latestVersion, updater }: UpdatePillProps) {
  const { t } = useTranslation("desktop");
  const [restarting, setRestarting] = useState(false);
  const { status } = updater;
  const hidden = !isNewerVersion(latestVersion, currentVersion);
  const busy = status === "checking" || status === "downloading";
  const ready = status === "ready" || restarting;

  const title = ready
    ? t("updater.pillReadyTitle")
    : busy
      ? t("updater.downloadingLabel")
      : t("updater.pillAvailableTitle");
  const transition = latestVersion
    ? t("updater.pillVersionTransition", {
        current: normalizeVersion(currentVersion),
        latest: normalizeVersion(latestVersion),
      })
    : "";

  const onClick = async () => {
    if (hidden || busy || restarting) return;
    if (status === "ready") {
      setRestarting(true);
      try {
        await updater.restartApp();
      } catch (error) {
        console.error("[update-pill] app relaunch failed", error);
        setRestarting(false);
      }
      return;
    }
    if (status === "available") {
      await updater.downloadAndInstall();
      return;
    }
    if (await updater.checkForUpdates()) await updater.downloadAndInstall();
  };

  const pill = (
    <button
      type="button"
      className={clsx("update-pill", hidden && "hidden", busy && "downloading")}
      aria-label={`${title} ${transition}`.trim()}
      aria-hidden={hidden || undefined}
      tabIndex={hidden ? -1 : undefined}
      onClick={() => void onClick()}
    >
      <span className="up-ico" aria-hidden="true">
        <ArrowUp size={14} />
      </span>
      <span className="up-body">
        <span className="up-title">{title}</span>
        <span className="up-sub">
          <span className="up-ver">{transition}</span>
        </span>
      </span>
    </button>
  );
  // A button cannot hold another: the cancel sits beside the pill while the package comes in.
  return (
    <span className="update-pill-row">
      {pill}
      {hidden || !updater.canCancelDownload ? null : (
        <button
          type="button"
          className="update-pill-cancel"
          aria-label={t("updater.cancelDownloadLabel")}
          title={t("updater.cancelDownloadLabel")}
          onClick={() => void updater.cancelDownload()}
        >
          <X size={14} aria-hidden="true" />
        </button>
      )}
    </span>
  );
}
