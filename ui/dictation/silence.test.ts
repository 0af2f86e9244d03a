import { evaluateRecordingLevels, evaluateSilence, summarizeLevelSamples, toDecibels } from "./silence";

const level = (elapsedMs: number, db: number) => ({ elapsedMs, rms: 10 ** (db / 20), db });

describe("toDecibels", () => {
  it.each([
    [1, 0],
    [0.1, -20],
    [0, -100],
    [-0.5, -100],
    [Number.NaN, -100],
    [undefined, -100],
  ])("rms %s gives %s dB", (rms, db) => {
    expect(toDecibels(rms)).toBeCloseTo(db, 9);
  });
});

describe("evaluateSilence", () => {
  it.each([
    ["80 ms whatever its level", { durationMs: 80, peakDb: -10 }, true, "too-short-duration"],
    ["no duration at all", {}, true, "too-short-duration"],
    ["2 s with no level data", { durationMs: 2000 }, false, "missing-peak-data"],
    ["peak exactly -48 dB", { durationMs: 1000, peakDb: -48, untrimmedPeakDb: -48 }, false, "above-peak-threshold"],
    ["peak -48.1 dB", { durationMs: 1000, peakDb: -48.1, untrimmedPeakDb: -48.1 }, true, "below-peak-threshold"],
    ["untrimmed peak exactly -99 dB", { durationMs: 1000, peakDb: -99, untrimmedPeakDb: -99 }, true, "no-signal"],
    ["peak from rms 0 without untrimmed", { durationMs: 1000, peakRms: 0 }, true, "no-signal"],
    ["loud edge, quiet middle", { durationMs: 1000, peakDb: -60, untrimmedPeakDb: -5 }, true, "below-peak-threshold"],
  ])("%s", (_name, input, isSilent, reason) => {
    const result = evaluateSilence(input);
    expect(result).toMatchObject({ isSilent, reason, thresholdDb: -48 });
  });

  it("fills every field, also from a partial input", () => {
    expect(evaluateSilence({ durationMs: 500, peakRms: 0.1 })).toEqual({
      durationMs: 500,
      peakRms: 0.1,
      peakDb: -20,
      untrimmedPeakDb: null,
      totalSampleCount: 0,
      analyzedSampleCount: 0,
      usedEdgeTrim: false,
      thresholdDb: -48,
      isSilent: false,
      reason: "above-peak-threshold",
    });
  });
});

describe("summarizeLevelSamples", () => {
  it("does not trim a 400 ms recording", () => {
    const summary = summarizeLevelSamples([level(50, -10), level(200, -30)], 400);
    expect(summary).toMatchObject({ usedEdgeTrim: false, analyzedSampleCount: 2, peakDb: -10 });
  });

  it("analyses only 250..350 ms of a 600 ms recording", () => {
    const samples = [level(100, -5), level(250, -40), level(350, -30), level(500, -3)];
    const summary = summarizeLevelSamples(samples, 600);
    expect(summary).toMatchObject({
      usedEdgeTrim: true,
      totalSampleCount: 4,
      analyzedSampleCount: 2,
      peakDb: -30,
      untrimmedPeakDb: -3,
    });
  });

  it("falls back to all samples when none lies inside the trimmed window", () => {
    const summary = summarizeLevelSamples([level(100, -20), level(550, -25)], 600);
    expect(summary).toMatchObject({ usedEdgeTrim: false, analyzedSampleCount: 2, peakDb: -20 });
  });

  it("keeps the earlier sample on equal peaks and reads a missing level as -100 dB", () => {
    const summary = summarizeLevelSamples(
      [{ elapsedMs: 10, rms: 0.5, db: -6 }, { elapsedMs: 20, rms: 0.4, db: -6 }, { elapsedMs: 30, rms: null }],
      300,
    );
    expect(summary.peakRms).toBe(0.5);
    const missing = summarizeLevelSamples([{ elapsedMs: 10, rms: null }], 300);
    expect(missing.peakDb).toBe(-100);
  });

  it("gives a quiet-middle verdict through evaluateRecordingLevels", () => {
    const samples = [level(0, -100), ...Array.from({ length: 18 }, (_, i) => level(100 + i * 100, -70))];
    expect(evaluateRecordingLevels(samples, 2000)).toMatchObject({ isSilent: true, reason: "below-peak-threshold" });
    expect(evaluateRecordingLevels([], 2000).reason).toBe("missing-peak-data");
  });
});
