// How a failure reads. A bridge command rejects with the native side's text as a plain string;
// everything else fails with an error object (or a record with a message). The pieces of native
// texts the pages tell failures apart by are kept here, once (tests/cases/bridge_errors.json holds
// them for the native tests too).

// `start_recording` while a recording runs.
export const ALREADY_RECORDING = "Already recording";
// A paste whose main-thread step did not answer in time; the text may have reached the clipboard.
export const PASTE_WORK_TIMED_OUT = "Timed out waiting for main-thread paste work";
// A paste stopped because a newer copy took the clipboard.
export const CLIPBOARD_TAKEN_MEANWHILE = "copied to the clipboard meanwhile";
// "Open Settings" while that permission's settings tool is open already: nothing new came up.
export const SETTINGS_ALREADY_OPEN = "The settings for this permission are open already";

function textOf(error: unknown): string | null {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return null;
}

// The failure's text. When it has none (or only blanks), `fallback`, and without one the value as
// text.
export function errorMessage(error: unknown, fallback?: string): string {
  const text = textOf(error);
  if (text !== null && text.trim() !== "") return text;
  if (fallback !== undefined) return fallback;
  return text ?? String(error);
}

// Whether the failure's text carries one of the native pieces above.
export function failedWith(error: unknown, piece: string): boolean {
  return textOf(error)?.includes(piece) === true;
}
