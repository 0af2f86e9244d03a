// A live level meter of one browser audio input (the default input without a device id): bars
// of the lower half of the spectrum with peak hold, refreshed every frame, or five times a
// second for users who prefer reduced motion. Any failure shows zero levels.
import { useEffect, useState } from "react";
import { prefersReducedMotion } from "../../../design";
import { barCount, holdPeaks, meterBars, meterFftSize } from "./microphoneModel";

export function useMicLevelMeter(deviceId: string | null, active: boolean, bars: number): number[] {
  const count = barCount(bars);
  const [levels, setLevels] = useState<number[]>(() => new Array(count).fill(0));

  useEffect(() => {
    setLevels(new Array(count).fill(0));
    if (!active) return;
    let gone = false;
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    let source: MediaStreamAudioSourceNode | null = null;
    let frame: number | null = null;
    let interval: ReturnType<typeof setInterval> | null = null;

    const release = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      if (interval !== null) clearInterval(interval);
      frame = null;
      interval = null;
      for (const track of stream?.getTracks() ?? []) track.stop();
      source?.disconnect();
      if (context && context.state !== "closed") void context.close().catch(() => undefined);
      stream = null;
      source = null;
      context = null;
    };

    void (async () => {
      try {
        const opened = await navigator.mediaDevices.getUserMedia({
          audio: deviceId ? { deviceId: { exact: deviceId } } : true,
        });
        if (gone) {
          for (const track of opened.getTracks()) track.stop();
          return;
        }
        stream = opened;
        context = new AudioContext();
        const analyser = context.createAnalyser();
        analyser.fftSize = meterFftSize;
        source = context.createMediaStreamSource(opened);
        source.connect(analyser);
        const bins = new Uint8Array(analyser.frequencyBinCount);
        let current = new Array(count).fill(0);
        const tick = () => {
          analyser.getByteFrequencyData(bins);
          current = holdPeaks(current, meterBars(bins, count));
          setLevels(current);
        };
        if (prefersReducedMotion()) {
          tick();
          interval = setInterval(tick, 200);
        } else {
          const loop = () => {
            tick();
            frame = requestAnimationFrame(loop);
          };
          frame = requestAnimationFrame(loop);
        }
      } catch {
        release();
        if (!gone) setLevels(new Array(count).fill(0));
      }
    })();

    return () => {
      gone = true;
      release();
    };
  }, [deviceId, active, count]);

  return levels;
}
