import { describe, expect, it } from "vitest";
import cases from "../../tests/cases/bridge_errors.json";
import { isSettingsAlreadyOpenError } from "../main/onboarding/permissionsOnboardingStore";
import {
  ALREADY_RECORDING,
  CLIPBOARD_TAKEN_MEANWHILE,
  PASTE_WORK_TIMED_OUT,
  SETTINGS_ALREADY_OPEN,
} from "../shell/bridgeErrors";
import { isNewerCopyError, isPasteTimeoutError } from "./output";
import { isAlreadyRecordingError } from "./recordingController";

const pieces: Record<string, { piece: string; recognise: (error: unknown) => boolean }> = {
  already_recording: { piece: ALREADY_RECORDING, recognise: isAlreadyRecordingError },
  paste_work_timed_out: { piece: PASTE_WORK_TIMED_OUT, recognise: isPasteTimeoutError },
  clipboard_taken_meanwhile: { piece: CLIPBOARD_TAKEN_MEANWHILE, recognise: isNewerCopyError },
  settings_already_open: { piece: SETTINGS_ALREADY_OPEN, recognise: isSettingsAlreadyOpenError },
};

describe("the native texts the pages branch on", () => {
  it("names every row of the shared table, and only those", () => {
    expect(cases.texts.map((row) => row.name).sort()).toEqual(Object.keys(pieces).sort());
  });

  it.each(cases.texts)("$name: the piece is the native one and tells its texts apart", (row) => {
    const { piece, recognise } = pieces[row.name];
    expect(piece).toBe(row.piece);
    for (const text of row.native) {
      expect(recognise(text)).toBe(true);
      expect(recognise(new Error(text))).toBe(true);
    }
    const others = cases.texts.filter((other) => other.name !== row.name).flatMap((other) => other.native);
    for (const text of others) expect(recognise(text)).toBe(false);
    for (const value of [undefined, null, 42, {}]) expect(recognise(value)).toBe(false);
  });
});

