// Local silence check over the `audio-level` samples of one recording: was anything said?

export const MIN_RECORDING_DURATION_MS = 100;
export const SILENCE_THRESHOLD_DB = -48;
export const EDGE_TRIM_MS = 250;
export const NO_SIGNAL_DB = -99;
export const MISSING_LEVEL_DB = -100;
// Trimming needs room for both edges plus something in between.
const TRIM_MIN_DURATION_MS = 2 * EDGE_TRIM_MS;

export interface LevelSample {
  elapsedMs: number;
  rms: number | null;
  db: number;
}

export type SilenceReason =
  | "too-short-duration"
  | "missing-peak-data"
  | "no-signal"
  | "below-peak-threshold"
  | "above-peak-threshold";

export interface LevelSummary {
  peakRms: number | null;
  peakDb: number | null;
  untrimmedPeakDb: number | null;
  totalSampleCount: number;
  analyzedSampleCount: number;
  usedEdgeTrim: boolean;
}

export interface SilenceEvaluation extends LevelSummary {
  durationMs: number;
  thresholdDb: number;
  isSilent: boolean;
  reason: SilenceReason;
}

export type SilenceInput = Partial<{
  durationMs: number | null;
  peakRms: number | null;
  peakDb: number | null;
  untrimmedPeakDb: number | null;
  totalSampleCount: number | null;
  analyzedSampleCount: number | null;
  usedEdgeTrim: boolean | null;
}>;

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function toDecibels(rms: unknown): number {
  return isFiniteNumber(rms) && rms > 0 ? 20 * Math.log10(rms) : MISSING_LEVEL_DB;
}

interface NormalisedSample {
  elapsedMs: number;
  rms: number | null;
  db: number;
}

function peakOf(samples: NormalisedSample[]): NormalisedSample | null {
  let peak: NormalisedSample | null = null;
  for (const sample of samples) {
    // Strictly greater: on equal levels the earlier sample stays the peak.
    if (peak === null || sample.db > peak.db) peak = sample;
  }
  return peak;
}

export function summarizeLevelSamples(
  samples: ReadonlyArray<Partial<LevelSample>>,
  durationMs: number,
): LevelSummary {
  if (samples.length === 0) {
    return {
      peakRms: null,
      peakDb: null,
      untrimmedPeakDb: null,
      totalSampleCount: 0,
      analyzedSampleCount: 0,
      usedEdgeTrim: false,
    };
  }
  const normalised: NormalisedSample[] = samples.map((sample) => {
    const rms = isFiniteNumber(sample.rms) ? sample.rms : null;
    const db = isFiniteNumber(sample.db) ? sample.db : toDecibels(rms);
    return { elapsedMs: isFiniteNumber(sample.elapsedMs) ? sample.elapsedMs : 0, rms, db };
  });
  const trimApplies = durationMs > TRIM_MIN_DURATION_MS;
  const inner = trimApplies
    ? normalised.filter((s) => s.elapsedMs >= EDGE_TRIM_MS && s.elapsedMs <= durationMs - EDGE_TRIM_MS)
    : [];
  const usedEdgeTrim = trimApplies && inner.length > 0;
  const analysed = usedEdgeTrim ? inner : normalised;
  const peak = peakOf(analysed);
  const untrimmedPeak = peakOf(normalised);
  return {
    peakRms: peak?.rms ?? null,
    peakDb: peak?.db ?? null,
    untrimmedPeakDb: untrimmedPeak?.db ?? null,
    totalSampleCount: normalised.length,
    analyzedSampleCount: analysed.length,
    usedEdgeTrim,
  };
}

export function evaluateSilence(input: SilenceInput): SilenceEvaluation {
  const durationMs = isFiniteNumber(input.durationMs) ? input.durationMs : 0;
  const peakRms = isFiniteNumber(input.peakRms) ? input.peakRms : null;
  let peakDb: number | null;
  if (isFiniteNumber(input.peakDb)) peakDb = input.peakDb;
  else if (input.peakRms !== undefined && input.peakRms !== null) peakDb = toDecibels(input.peakRms);
  else peakDb = null;
  const untrimmedPeakDb = isFiniteNumber(input.untrimmedPeakDb) ? input.untrimmedPeakDb : null;
  const base = {
    durationMs,
    peakRms,
    peakDb,
    untrimmedPeakDb,
    totalSampleCount: isFiniteNumber(input.totalSampleCount) ? input.totalSampleCount : 0,
    analyzedSampleCount: isFiniteNumber(input.analyzedSampleCount) ? input.analyzedSampleCount : 0,
    usedEdgeTrim: input.usedEdgeTrim === true,
    thresholdDb: SILENCE_THRESHOLD_DB,
  };
  if (durationMs < MIN_RECORDING_DURATION_MS) {
    return { ...base, isSilent: true, reason: "too-short-duration" };
  }
  if (peakDb === null) {
    return { ...base, isSilent: false, reason: "missing-peak-data" };
  }
  const isSilent = peakDb < SILENCE_THRESHOLD_DB;
  const signalDb = untrimmedPeakDb ?? peakDb;
  let reason: SilenceReason;
  if (signalDb <= NO_SIGNAL_DB) reason = "no-signal";
  else reason = isSilent ? "below-peak-threshold" : "above-peak-threshold";
  return { ...base, isSilent, reason };
}

export function evaluateRecordingLevels(
  samples: ReadonlyArray<Partial<LevelSample>>,
  durationMs: number,
): SilenceEvaluation {
  return evaluateSilence({ ...summarizeLevelSamples(samples, durationMs), durationMs });
}

// What the recording-flow log keeps of a silence check, beside the recording's own duration.
export function silenceLogDetails(durationSecs: number | null, evaluation: SilenceEvaluation): Record<string, unknown> {
  return {
    durationSecs,
    durationMs: evaluation.durationMs,
    peakDb: evaluation.peakDb,
    peakRms: evaluation.peakRms,
    thresholdDb: evaluation.thresholdDb,
    totalSampleCount: evaluation.totalSampleCount,
    analyzedSampleCount: evaluation.analyzedSampleCount,
    usedEdgeTrim: evaluation.usedEdgeTrim,
    isSilent: evaluation.isSilent,
    reason: evaluation.reason,
  };
}
