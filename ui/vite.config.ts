import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import { bundleMode, shippedReportingIntegrations } from "./buildMode";
import { singleLazyBundle } from "./singleBundle";

const target = "es2022";
// Unit tests exercise both integrations; a bundle carries only those its rates can turn on.
const shipped = process.env.VITEST ? { tracing: true, replay: true } : shippedReportingIntegrations(process.env);

// One page, one script bundle, one style sheet and the logo, no inlined assets. The pages are
// split into chunks first and rebundled into the one script, each chunk run when first used.
export default defineConfig({
  base: "/",
  // Tests keep their own mode; the bundle's follows the production flag.
  ...(process.env.VITEST ? {} : { mode: bundleMode(process.env) }),
  // The utility classes are generated from the sources into the one style sheet; unit tests need none.
  plugins: process.env.VITEST ? [] : [tailwindcss(), singleLazyBundle(target)],
  define: {
    __VUMO_SHIPS_REPORTING_TRACING__: JSON.stringify(shipped.tracing),
    __VUMO_SHIPS_REPORTING_REPLAY__: JSON.stringify(shipped.replay),
  },
  esbuild: { jsx: "automatic" },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    // The rebundling step minifies the script once it is whole.
    minify: false,
    cssMinify: true,
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    setupFiles: ["./test/setup.ts"],
    // On a busy machine (two test runs side by side) a test's first render, with its imports, can
    // take seconds; a slow test is not a failed one, and the tests wait on events, not on time.
    testTimeout: 30_000,
    // The same for the set-up and tear-down hooks, which also import and render first.
    hookTimeout: 30_000,
  },
} as any);
