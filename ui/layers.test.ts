// The web UI's floors: the design system (primitives, tokens, base classes), the ground (shell),
// then dictation over integration, then the windows and the main window, then the entry (index.tsx
// and the route and text tables beside it). A module imports only from its own area or one it
// stands on, and uses only the CSS classes those areas' style sheets define; test code (*.test.ts,
// the testHarness-style support beside it, the rig under test/) may reach further, as the entry
// does, to run the real parts together.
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

function filesUnder(dir: string, name: RegExp): string[] {
  return readdirSync(dir).flatMap((entry) => {
    if (entry === "node_modules" || entry === "dist") return [];
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) return filesUnder(path, name);
    return name.test(entry) ? [path] : [];
  });
}

function sourceFiles(dir: string): string[] {
  return filesUnder(dir, /\.tsx?$/);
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

// The class names a style sheet defines: every class its selectors name.
function definedClasses(css: string): string[] {
  const selectors = css
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/@import[^;]*;/g, "")
    .replace(/[\w-]+\s*:[^;{}]*(;|(?=\}))/g, "");
  return [...new Set([...selectors.matchAll(/\.(-?[A-Za-z_][\w-]*)/g)].map((match) => match[1]))];
}

// The areas whose style sheets define each class.
function classHomes(sheets: [path: string, css: string][]): Map<string, Set<string>> {
  const homes = new Map<string, Set<string>>();
  for (const [path, css] of sheets) {
    for (const name of definedClasses(css)) {
      if (!homes.has(name)) homes.set(name, new Set());
      homes.get(name)!.add(areaOf(path));
    }
  }
  return homes;
}

// The expression that starts at `open` (a quote or an opening bracket), up to its closing match.
function balanced(source: string, open: number): string {
  const pairs: Record<string, string> = { "{": "}", "(": ")" };
  const first = source[open];
  if (!(first in pairs)) {
    const end = source.indexOf(first, open + 1);
    return source.slice(open, end < 0 ? undefined : end + 1);
  }
  let depth = 0;
  for (let i = open; i < source.length; i++) {
    if (source[i] === first) depth++;
    else if (source[i] === pairs[first] && --depth === 0) return source.slice(open, i + 1);
  }
  return source.slice(open);
}

// The class names a module uses: the words of the string literals given to a className (or
// xClassName) property and to classNames() or clsx() calls.
function usedClasses(source: string): string[] {
  const found = new Set<string>();
  const starts = /\b\w*[cC]lassName\s*[=:]\s*(?=["'`{])|\b(?:classNames|clsx)(?=\()/g;
  for (const match of source.matchAll(starts)) {
    const expression = balanced(source, match.index + match[0].length);
    // A literal compared with (status === "active") is a value, not a class.
    const uncompared = expression.replace(/[!=]==?\s*("[^"]*"|'[^']*')|("[^"]*"|'[^']*')\s*[!=]==?/g, " ");
    for (const literal of uncompared.matchAll(/"([^"]*)"|'([^']*)'|`([^`]*)`/g)) {
      const text = (literal[1] ?? literal[2] ?? literal[3]).replace(/\$\{[^}]*\}/g, " ");
      for (const word of text.split(/\s+/)) if (word) found.add(word);
    }
  }
  return [...found];
}

function classViolations(files: string[], read: (path: string) => string, homes: Map<string, Set<string>>): string[] {
  const out: string[] = [];
  for (const file of files) {
    if (isTestCode(file)) continue;
    const from = areaOf(file);
    if (from === "entry") continue;
    for (const name of usedClasses(read(file))) {
      const defined = homes.get(name);
      if (!defined || defined.has(from) || [...defined].some((area) => standsOn[from]?.includes(area))) continue;
      out.push(`${relative(uiRoot, file)} uses .${name} (${from} -> ${[...defined].sort().join(", ")})`);
    }
  }
  return out;
}

describe("the floors of the web UI", () => {
  it("no module imports from an area above its own or beside it", () => {
    expect(layerViolations(sourceFiles(uiRoot), (path) => readFileSync(path, "utf8"))).toEqual([]);
  });

  it("no module uses a CSS class that only the style sheets of a higher area define", () => {
    const sheets = filesUnder(uiRoot, /\.css$/).map((path): [string, string] => [path, readFileSync(path, "utf8")]);
    const homes = classHomes(sheets);
    expect(homes.get("btn")).toEqual(new Set(["design"]));
    expect(classViolations(sourceFiles(uiRoot), (path) => readFileSync(path, "utf8"), homes)).toEqual([]);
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

  const sheets: [string, string][] = [
    [join(uiRoot, "design/styles/classes.css"), "/* .not-a-class */\n.btn, .btn-primary:hover { color: red; }\n@media (max-width: 9.5px) { .input { background: url(./x.png); } }"],
    [join(uiRoot, "main/styles/panels.css"), ".panel-card > .btn { margin: 0; }\n.panel-note { font: 12px/1.5 serif }"],
    [join(uiRoot, "windows/overlay.css"), ".rec-pill { color: #fff; }"],
  ];
  it.each([
    ["shell/a.tsx", '<button className="btn btn-primary">', []],
    ["shell/a.tsx", '<div className="panel-card">', ["shell/a.tsx uses .panel-card (shell -> main)"]],
    ["design/a.tsx", '<div className={classNames("input", open && "rec-pill")} />', ["design/a.tsx uses .rec-pill (design -> windows)"]],
    ["windows/a.tsx", "<p labelClassName={`panel-note ${x}`} />", ["windows/a.tsx uses .panel-note (windows -> main)"]],
    ["main/a.tsx", 'const c = clsx("rec-pill", { "panel-card": on });', ["main/a.tsx uses .rec-pill (main -> windows)"]],
    ["main/a.tsx", '<div className="panel-card btn not-a-class unknown-utility">', []],
    ["shell/a.test.tsx", '<div className="panel-card">', []],
    ["shell/a.tsx", 'const label = "panel-card";', []],
    ["shell/a.tsx", '<td className={status === "panel-card" ? undefined : "btn"} />', []],
  ])("%s using %j", (file, source, expected) => {
    expect(classViolations([join(uiRoot, file)], () => source, classHomes(sheets))).toEqual(expected);
  });
});
