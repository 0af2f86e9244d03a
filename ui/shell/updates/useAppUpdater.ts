// The self-update hook: check, download and install with progress, the last attempt kept in web
// storage, and the restart. Every instance has its own status and offer; they share the stored
// attempt only.
import { useCallback, useEffect, useRef, useState } from "react";
import { builtInAppVersion } from "../buildSettings";
import { errorMessage } from "../bridgeErrors";
import {
  cancelAppUpdateDownload,
  checkForAppUpdate,
  downloadAndInstallAppUpdate,
  relaunchApp,
  type AppUpdateEvent,
  type AppUpdateOffer,
} from "./appUpdater";
import {
  clearUpdaterAttempt,
  readUpdaterAttemptAtStart,
  writeUpdaterAttempt,
  type UpdaterAttempt,
  type UpdaterAttemptPhase,
} from "./updaterAttempt";

export type UpdaterStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "error";

export interface UpdateInfo {
  version: string;
  body: string | null;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export interface CheckOutcome {
  info: UpdateInfo | null;
  error: string | null;
}

export interface AppUpdater {
  status: UpdaterStatus;
  updateInfo: UpdateInfo | null;
  progress: UpdateProgress | null;
  error: string | null;
  persistedAttempt: UpdaterAttempt | null;
  checkForUpdates(): Promise<UpdateInfo | null>;
  // The same check, also telling why it found nothing (the version gate shows that).
  checkForUpdatesWithOutcome(): Promise<CheckOutcome>;
  downloadAndInstall(): Promise<void>;
  // Whether the running download can still be cancelled: until its package is in and verified
  // ("Finished"); the installation that follows is not cancelled.
  canCancelDownload: boolean;
  // Ends a running download: the status goes back to "available" and the stored attempt is
  // removed. Never rejects.
  cancelDownload(): Promise<void>;
  restartApp(): Promise<void>;
  dismissPersistedAttempt(): void;
}

interface PendingCancel {
  offer: AppUpdateOffer;
  answer: Promise<boolean>;
}

export interface AppUpdaterOptions {
  autoCheck?: boolean;
  // The running version; an attempt for it is finished and cleared when the hook starts.
  currentVersion?: string;
}

export function useAppUpdater({ autoCheck = true, currentVersion = builtInAppVersion }: AppUpdaterOptions = {}): AppUpdater {
  const [status, setStatus] = useState<UpdaterStatus>("idle");
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [persistedAttempt, setPersistedAttempt] = useState<UpdaterAttempt | null>(() =>
    readUpdaterAttemptAtStart(currentVersion),
  );
  const offerRef = useRef<AppUpdateOffer | null>(null);
  // The cancel the user asked for during the running download, with the service's answer to come:
  // only a yes makes the download's end a cancel.
  const cancelRef = useRef<PendingCancel | null>(null);

  const record = useCallback((version: string, phase: UpdaterAttemptPhase, message: string | null) => {
    const attempt: UpdaterAttempt = { version, phase, message, updatedAt: new Date().toISOString() };
    writeUpdaterAttempt(attempt);
    setPersistedAttempt(attempt);
  }, []);

  const checkForUpdatesWithOutcome = useCallback(async (): Promise<CheckOutcome> => {
    setStatus("checking");
    setError(null);
    try {
      const offer = await checkForAppUpdate();
      if (!offer) {
        // Only the newest successful check counts: an earlier offer is gone with it.
        offerRef.current = null;
        setUpdateInfo(null);
        setStatus("idle");
        return { info: null, error: null };
      }
      offerRef.current = offer;
      const info = { version: offer.version, body: offer.body ?? null };
      setUpdateInfo(info);
      setStatus("available");
      return { info, error: null };
    } catch (failure) {
      const message = errorMessage(failure, "Update check failed");
      setError(message);
      setStatus("error");
      return { info: null, error: message };
    }
  }, []);

  const checkForUpdates = useCallback(
    async () => (await checkForUpdatesWithOutcome()).info,
    [checkForUpdatesWithOutcome],
  );

  const downloadAndInstall = useCallback(async () => {
    const offer = offerRef.current;
    if (!offer) return;
    setStatus("downloading");
    setInstalling(false);
    setProgress({ downloaded: 0, total: null });
    setError(null);
    cancelRef.current = null;
    record(offer.version, "downloading", null);
    let downloaded = 0;
    let total: number | null = null;
    const onEvent = (event: AppUpdateEvent) => {
      if (event.event === "Started") {
        downloaded = 0;
        total = event.data.contentLength ?? null;
        setProgress({ downloaded, total });
      } else if (event.event === "Progress") {
        downloaded += event.data.chunkLength;
        setProgress({ downloaded, total });
      } else {
        setProgress(null);
        setInstalling(true);
      }
    };
    try {
      await downloadAndInstallAppUpdate(offer, onEvent);
      record(offer.version, "installed", null);
      setStatus("ready");
    } catch (failure) {
      // A failure can come before the cancel's answer: it was a cancel only if the service says so.
      // (Read anew: the cancel came while the download ran.)
      const cancel = cancelRef.current as PendingCancel | null;
      if (cancel?.offer === offer && (await cancel.answer)) {
        if (cancelRef.current === cancel) cancelRef.current = null;
        clearUpdaterAttempt();
        setPersistedAttempt(null);
        setProgress(null);
        setStatus("available");
        return;
      }
      const message = errorMessage(failure, "Download failed");
      record(offer.version, "error", message);
      setError(message);
      setStatus("error");
    }
  }, [record]);

  const cancelDownload = useCallback(async () => {
    const offer = offerRef.current;
    if (!offer) return;
    // A no (not downloading yet, or any more) or a failed call leaves a failure a failure.
    const answer = cancelAppUpdateDownload(offer).catch((failure: unknown) => {
      console.warn("[update] cancelling the download failed", failure);
      return false;
    });
    const cancel = { offer, answer };
    cancelRef.current = cancel;
    if (!(await answer) && cancelRef.current === cancel) cancelRef.current = null;
  }, []);

  const restartApp = useCallback(() => relaunchApp(), []);

  const dismissPersistedAttempt = useCallback(() => {
    clearUpdaterAttempt();
    setPersistedAttempt(null);
  }, []);

  const checkedAtStart = useRef(false);
  useEffect(() => {
    if (!autoCheck || checkedAtStart.current) return;
    checkedAtStart.current = true;
    void checkForUpdates();
  }, [autoCheck, checkForUpdates]);

  return {
    status,
    updateInfo,
    progress,
    error,
    persistedAttempt,
    checkForUpdates,
    checkForUpdatesWithOutcome,
    downloadAndInstall,
    canCancelDownload: status === "downloading" && !installing,
    cancelDownload,
    restartApp,
    dismissPersistedAttempt,
  };
}
