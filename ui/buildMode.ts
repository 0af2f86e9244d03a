// The bundle's build mode follows the production flag, so a development build never reports
// itself as production (vite build would otherwise always use "production").
export function bundleMode(env: Record<string, string | undefined>): "production" | "development" {
  return env.VITE_VUMO_PRODUCTION_BUILD?.trim().toLowerCase() === "true" ? "production" : "development";
}
