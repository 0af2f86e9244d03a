// The full-window update screen of a blocked build: what is required, the release notes, the
// download's progress, and one button that updates or restarts.
import clsx from "clsx";
import { ArrowUp } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { DesktopVersionGate } from "./useDesktopVersionGate";
import { releaseNoteLines } from "./versionPolicy";
import { displayVersion } from "./versions";
import { useFirstScreen } from "../useFirstScreen";

export function progressPercent(progress: { downloaded: number; total: number | null } | null): number {
  if (!progress || !progress.total) return 0;
  return Math.round((progress.downloaded / progress.total) * 100);
}

export function UpdateGate({ gate }: { gate: DesktopVersionGate }) {
  useFirstScreen();
  const { t } = useTranslation("desktop");
  const { state, policy, persistedAttempt } = gate;
  const restart = state === "ready_to_restart";
  const updating = state === "updating";

  const heading = restart ? t("update.restartHeading") : policy?.title || t("update.defaultHeading");
  const lead = restart
    ? persistedAttempt?.phase === "installed"
      ? t("update.installedRestartMessage", { version: persistedAttempt.version })
      : t("update.installedGenericRestartMessage")
    : policy?.message || t("update.requiredMessage");

  const minimum = policy?.minimumSupportedVersion ?? null;
  const latest = policy?.latestVersion || policy?.recommendedVersion || null;
  const latestShown = latest ? displayVersion(latest) : "";
  const notes = releaseNoteLines(policy?.releaseNotes);

  const problem =
    persistedAttempt?.phase === "error"
      ? t("updater.lastAttemptFailed", { error: persistedAttempt.message ?? "" })
      : (gate.updaterError ?? gate.error);
  const status = updating ? t("update.downloadingLabel") : restart ? "" : problem && problem !== lead ? problem : "";

  const onButton = () => {
    if (restart) {
      gate.restartApp().catch((error) => console.error("[update-gate] app relaunch failed", error));
    } else {
      void gate.startUpdate();
    }
  };

  return (
    <div
      className={clsx("update-gate", updating && "downloading")}
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="update-gate-title"
    >
      <div className="ug-card">
        <div className="ug-mark" aria-hidden="true">
          <ArrowUp size={22} />
        </div>
        <h1 id="update-gate-title">{heading}</h1>
        <p className="ug-lead">{lead}</p>
        <div className="ug-versions">
          <div className="ug-row">
            <span className="k">{t("update.currentVersionRowLabel")}</span>
            <span className="v">{displayVersion(gate.currentVersion)}</span>
          </div>
          {minimum && (
            <div className="ug-row">
              <span className="k">{t("update.minimumVersionRowLabel")}</span>
              <span className="v req">{displayVersion(minimum)}</span>
            </div>
          )}
          {latest && (
            <div className="ug-row">
              <span className="k">{t("update.latestVersionRowLabel")}</span>
              <span className="v">{latestShown}</span>
            </div>
          )}
        </div>
        {notes.length > 0 && (
          <div className="ug-notes">
            <div className="nt">{t("update.releaseNotesVersionTitle", { version: latestShown })}</div>
            <ul>
              {notes.map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          </div>
        )}
        <div className="ug-prog" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progressPercent(gate.progress)}>
          <div style={{ width: `${progressPercent(gate.progress)}%` }} />
        </div>
        <p className="ug-status" role="status">
          {status}
        </p>
        <button type="button" className="btn btn-primary btn-block" disabled={updating} onClick={onButton}>
          {restart ? t("update.restartNowButton") : t("update.updateNowButton")}
        </button>
      </div>
    </div>
  );
}
