// The web UI's floors: the design system (primitives, tokens, base classes), the ground (shell),
// then dictation over integration, then the windows and the main window, then the entry (index.tsx
// and the route and text tables beside it). A module imports only from its own area or one it
// stands on; test code (*.test.ts, the testHarness-style support beside it, the rig under test/)
// may reach further, as the entry does, to run the real parts together.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const uiRoot = __dirname;

// Each area and the areas it may import from.
const standsOn: Record<string, string[]> = {
  design: [],
  shell: ["design"],
  integration: ["design", "shell"],
  dictation: ["design", "shell", "integration"],
  windows: ["design", "shell"],
  main: ["design", "shell", "integration", "dictation"],
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    if (name === "node_modules" || name === "dist") return [];
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

const knownAreas = ["test", ...Object.keys(standsOn)];

// The area a file (or a folder's index) of the UI belongs to: its top folder, or "entry" for the
// files beside index.tsx.
function areaOf(path: string): string {
  const parts = relative(uiRoot, path).split(/[\\/]/);
  return parts.length > 1 || knownAreas.includes(parts[0]) ? parts[0] : "entry";
}

function importedPaths(source: string): string[] {
  const found: string[] = [];
  const pattern = /(?:^|[\s;])(?:import|export)\s[^"';]*?from\s*["']([^"']+)["']|(?:^|[\s;])import\s*["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;
  for (const match of source.matchAll(pattern)) found.push(match[1] ?? match[2] ?? match[3]);
  return found.filter((path) => path.startsWith("."));
}

// Test files, the test support beside them (test*.ts) and the rig under test/.
function isTestCode(path: string): boolean {
  return /\.test\.tsx?$/.test(path) || /[\\/]test[A-Z][^\\/]*\.tsx?$/.test(path) || areaOf(path) === "test";
}

function layerViolations(files: string[], read: (path: string) => string): string[] {
  const out: string[] = [];
  for (const file of files) {
    if (isTestCode(file)) continue;
    const from = areaOf(file);
    if (from === "entry") continue;
    for (const imported of importedPaths(read(file))) {
      const to = areaOf(resolve(dirname(file), imported));
      if (to === from || standsOn[from]?.includes(to)) continue;
      out.push(`${relative(uiRoot, file)} imports ${imported} (${from} -> ${to})`);
    }
  }
  return out;
}

describe("the floors of the web UI", () => {
  it("no module imports from an area above its own or beside it", () => {
    expect(layerViolations(sourceFiles(uiRoot), (path) => readFileSync(path, "utf8"))).toEqual([]);
  });

  it("every top folder is a known area", () => {
    const areas = new Set(sourceFiles(uiRoot).map(areaOf));
    for (const area of areas) expect(["entry", ...knownAreas]).toContain(area);
  });

  it.each([
    ["shell/bridge.ts", 'import { x } from "../main/history";', ["shell/bridge.ts imports ../main/history (shell -> main)"]],
    ["shell/a.ts", 'import "../windows/style.css";', ["shell/a.ts imports ../windows/style.css (shell -> windows)"]],
    ["shell/a.ts", 'export { y } from "../dictation";', ["shell/a.ts imports ../dictation (shell -> dictation)"]],
    ["integration/a.ts", 'import type { T } from "../dictation/services";', ["integration/a.ts imports ../dictation/services (integration -> dictation)"]],
    ["windows/a.ts", 'const m = import("../main/x");', ["windows/a.ts imports ../main/x (windows -> main)"]],
    ["main/a.tsx", 'import { a } from "../dictation";\nimport { b } from "./b";\nimport c from "react";', []],
    ["main/a.test.tsx", 'import { texts } from "../texts";', []],
    ["windows/testHarness.tsx", 'import { createTestI18n } from "../test/pageI18n";', []],
    ["main/tests.ts", 'import { texts } from "../texts";', ["main/tests.ts imports ../texts (main -> entry)"]],
    ["index.tsx", 'import { windowRoutes } from "./routes";', []],
  ])("%s with %j", (file, source, expected) => {
    expect(layerViolations([join(uiRoot, file)], () => source)).toEqual(expected);
  });
});
