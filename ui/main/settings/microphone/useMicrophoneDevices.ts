// The microphone list while it is wanted: asks the web view for microphone access once (which
// makes the device labels readable), loads the list, and loads it again when devices change.
// Only the newest load may change the list.
import { useCallback, useEffect, useRef, useState } from "react";
import { listMicrophones } from "./listMicrophones";
import type { MicrophoneOption } from "./microphoneModel";

export interface MicrophoneDevices {
  devices: MicrophoneOption[];
  isLoading: boolean;
  error: string | null;
  refresh: () => Promise<boolean>;
}

export function microphoneErrorText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "Failed to read microphones";
}

async function askForMicrophoneAccess(): Promise<void> {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const track of stream.getTracks()) track.stop();
}

export function useMicrophoneDevices(enabled: boolean): MicrophoneDevices {
  const [devices, setDevices] = useState<MicrophoneOption[]>([]);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const sequence = useRef(0);
  const latestRun = useRef<{ sequence: number; run: Promise<boolean> } | null>(null);

  const refresh = useCallback((): Promise<boolean> => {
    const own = ++sequence.current;
    const run = (async () => {
      let outcome: { list: MicrophoneOption[] } | { failure: unknown };
      try {
        outcome = { list: await listMicrophones() };
      } catch (failure) {
        outcome = { failure };
      }
      if (own !== sequence.current) {
        const newer = latestRun.current;
        return newer && newer.sequence === sequence.current ? newer.run : false;
      }
      if ("list" in outcome) {
        setDevices(outcome.list);
        setError(null);
        return true;
      }
      setError(microphoneErrorText(outcome.failure));
      return false;
    })();
    latestRun.current = { sequence: own, run };
    return run;
  }, []);

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    setIsLoading(true);
    void (async () => {
      let accessError: string | null = null;
      try {
        await askForMicrophoneAccess();
      } catch (failure) {
        accessError = microphoneErrorText(failure);
      }
      if (!live) return;
      await refresh();
      if (!live) return;
      if (accessError) setError(accessError);
      setIsLoading(false);
    })();
    const media = navigator.mediaDevices;
    const onChange = () => void refresh();
    media?.addEventListener?.("devicechange", onChange);
    return () => {
      live = false;
      media?.removeEventListener?.("devicechange", onChange);
      // Loads still running belong to a list nobody wants now.
      ++sequence.current;
      setIsLoading(false);
    };
  }, [enabled, refresh]);

  return { devices, isLoading, error, refresh };
}
