// Every call into a desktop service during a dictation is bounded, so a stuck service never holds
// up the dictation; the flow falls back instead.
export const STEP_TIMEOUT_MS = 3000;

export class AsyncStepTimeoutError extends Error {
  constructor(readonly label: string) {
    super(`${label} timed out`);
    this.name = "AsyncStepTimeoutError";
  }
}

export function isStepTimeout(error: unknown): error is AsyncStepTimeoutError {
  return error instanceof AsyncStepTimeoutError || (error as { name?: unknown } | null)?.name === "AsyncStepTimeoutError";
}

// Settles as the promise does within the limit; the late result of a call that timed out is dropped.
export function withStepTimeout<T>(promise: Promise<T>, label: string, timeoutMs = STEP_TIMEOUT_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new AsyncStepTimeoutError(label)), timeoutMs);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
