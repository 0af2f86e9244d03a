import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import { bundleMode } from "./buildMode";

// One page, one script bundle, one style sheet and the logo: no code splitting, no inlined assets.
export default defineConfig({
  base: "/",
  // Tests keep their own mode; the bundle's follows the production flag.
  ...(process.env.VITEST ? {} : { mode: bundleMode(process.env) }),
  // The utility classes are generated from the sources into the one style sheet; unit tests need none.
  plugins: process.env.VITEST ? [] : [tailwindcss()],
  esbuild: { jsx: "automatic" },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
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
  },
} as any);
