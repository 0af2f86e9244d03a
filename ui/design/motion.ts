// Whether to skip animations: the user's reduced-motion preference. Where there is no window or no
// media-query support to ask, `whenUnknown` (the count-ups and meters keep still; the onboarding
// wizard moves).
export function prefersReducedMotion(whenUnknown = true): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return whenUnknown;
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return whenUnknown;
  }
}
