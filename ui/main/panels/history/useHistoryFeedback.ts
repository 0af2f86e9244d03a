// The feedback dialog of one history entry: the message is saved with the entry first, then sent
// to the service, with the entry's audio when it has some. A failed local save is shown on the
// page's error line and keeps the dialog open; a failed send is shown in the dialog.
import { useCallback, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../../shell/api";
import { loadRuntimeInfo } from "../../../shell/runtimeInfo";
import { readHistoryAudio, saveHistoryFeedback, type HistoryEntry } from "../../history";
import { FeedbackTimeoutError, submitDictationFeedback, type DictationFeedback } from "./feedbackApi";
import { errorMessage } from "../../../shell/bridgeErrors";

async function entryAudio(entry: HistoryEntry): Promise<DictationFeedback["audioFile"]> {
  if (!entry.hasAudio) return undefined;
  try {
    const bytes = await readHistoryAudio(entry.id);
    if (bytes) {
      return {
        blob: new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "audio/wav" }),
        filename: `vumo-dictation-${entry.id}.wav`,
      };
    }
  } catch (error) {
    console.warn("Failed to attach local dictation audio to feedback", error);
  }
  return undefined;
}

async function sendFeedback(entry: HistoryEntry, message: string, language: string): Promise<void> {
  const info = await loadRuntimeInfo();
  const audioFile = await entryAudio(entry);
  await submitDictationFeedback(apiClient, {
    message,
    transcriptText: entry.text,
    entryCreatedAt: entry.createdAt,
    appVersion: info.version,
    osVersion: typeof navigator !== "undefined" && navigator.userAgent ? navigator.userAgent : "unknown",
    uiLocale: language === "zh-TW" ? "zh-TW" : "en",
    ...(audioFile ? { audioFile } : {}),
  });
}

export interface HistoryFeedbackOptions {
  setEntries: (change: (list: HistoryEntry[]) => HistoryEntry[]) => void;
  setPageError: (text: string | null) => void;
  mounted: RefObject<boolean>;
}

export function useHistoryFeedback({ setEntries, setPageError, mounted }: HistoryFeedbackOptions) {
  const { t, i18n } = useTranslation("desktop");
  const [entry, setEntry] = useState<HistoryEntry | null>(null);
  const [message, setMessage] = useState("");
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  // The entry whose dialog is open, for answers that arrive after it was closed or replaced.
  const entryId = useRef<string | null>(null);

  const open = (next: HistoryEntry) => {
    entryId.current = next.id;
    setEntry(next);
    setMessage(next.feedback ?? "");
    setDialogError(null);
  };

  const close = useCallback(() => {
    entryId.current = null;
    setEntry(null);
    setMessage("");
    setDialogError(null);
  }, []);

  const save = async () => {
    const target = entry;
    const text = message.trim();
    // A click while a send runs sends nothing more.
    if (!target || !text || sendingRef.current) return;
    sendingRef.current = true;
    setSending(true);
    const at = new Date().toISOString();
    setDialogError(null);
    try {
      try {
        await saveHistoryFeedback(target.id, text, at);
      } catch (error) {
        setPageError(errorMessage(error, t("history.feedbackSaveFailed")));
        return;
      }
      setEntries((list) => list.map((e) => (e.id === target.id ? { ...e, feedback: text, feedbackUpdatedAt: at } : e)));
      try {
        await sendFeedback(target, text, i18n.language);
        if (!mounted.current) return;
        if (entryId.current === target.id) close();
        setPageError(null);
      } catch (error) {
        console.error("Failed to submit history feedback", error);
        if (mounted.current && entryId.current === target.id) {
          setDialogError(t(error instanceof FeedbackTimeoutError ? "history.feedbackSendTimedOut" : "history.feedbackSendFailed"));
        }
      }
    } finally {
      sendingRef.current = false;
      if (mounted.current) setSending(false);
    }
  };

  return { entry, entryId, message, setMessage, dialogError, sending, open, close, save };
}

export type HistoryFeedback = ReturnType<typeof useHistoryFeedback>;
