// Build step: the code-split output of the web build, re-bundled into the one script bundle the
// page loads. The chunks the entry imports run at load, as one script. Every chunk loaded on
// demand is kept in the bundle as text and compiled and run only when first imported: each window
// initialises only its own page's modules, and no page parses the code of the others (parsing
// that code held back the main window's first paint by 20 ms and more). Rollup's own single-file
// output would run them all at load. The bundle is also made ASCII-only (other characters
// escaped): the web engine keeps a script with any character above U+00FF as 16-bit text, twice
// the memory in every page. It is a classic deferred script, not a module: the engine's module
// loader takes longer to bring the same code to its first statement.
import { createHash } from "node:crypto";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join, posix } from "node:path";
import { build, type BuildOptions, type Plugin as EsbuildPlugin } from "esbuild";
import type { OutputBundle, OutputChunk } from "rollup";
import type { Plugin } from "vite";

const chunkNamespace = "split-chunk";
const onDemandNamespace = "on-demand-chunk";
const loaderPath = "vumo-chunk-loader";

type Chunks = Record<string, string>;

// The chunk file an import in `importer` names, or an esbuild error.
function chunkOf(
  chunks: Chunks,
  path: string,
  importer: string,
  kind: string,
): { file: string } | { errors: { text: string }[] } {
  const file = kind === "entry-point" ? path : posix.join(posix.dirname(importer), path);
  return file in chunks ? { file } : { errors: [{ text: `the web build made no chunk ${file}` }] };
}

// Reads the chunks from the build's output; `place` says how an import of one is bundled: with its
// code, in its place, or left as an import.
function chunkPlugin(
  chunks: Chunks,
  place: (file: string, kind: string) => { path: string; namespace?: string; external?: boolean },
): EsbuildPlugin {
  return {
    name: "split-chunks",
    setup(context) {
      context.onResolve({ filter: /.*/ }, ({ path, importer, kind }) => {
        const chunk = chunkOf(chunks, path, importer, kind);
        return "file" in chunk ? place(chunk.file, kind) : chunk;
      });
      context.onLoad({ filter: /.*/, namespace: chunkNamespace }, ({ path }) => ({ contents: chunks[path], loader: "js" }));
    },
  };
}

function options(target: string): BuildOptions {
  return { bundle: true, write: false, target, minify: true, charset: "ascii", legalComments: "none", logLevel: "silent" };
}

// The code of esbuild's one output file, refused when the build left import.meta in it (a
// classic script, and a chunk compiled on demand, have none).
function outputCode(result: Awaited<ReturnType<typeof build>>): string {
  const meta = result.warnings.find((warning) => warning.id === "empty-import-meta");
  if (meta) throw new Error(`the web build left import.meta in ${meta.location?.file ?? "a chunk"}`);
  return result.outputFiles![0].text;
}

// The chunks the entry imports, directly or through others: they run at load.
async function chunksRunAtLoad(chunks: Chunks, entry: string): Promise<Set<string>> {
  const atLoad = new Set<string>();
  await build({
    ...options("esnext"),
    minify: false,
    entryPoints: [entry],
    plugins: [
      chunkPlugin(chunks, (file, kind) => {
        if (kind === "dynamic-import") return { path: file, external: true };
        atLoad.add(file);
        return { path: file, namespace: chunkNamespace };
      }),
    ],
  });
  return atLoad;
}

// A chunk loaded on demand as the body of a function (require, module, exports): its imports of
// other chunks go through `require`, its own exports to `module.exports`.
async function onDemandBody(chunks: Chunks, file: string, target: string): Promise<string> {
  const result = await build({
    ...options(target),
    entryPoints: [file],
    format: "cjs",
    // `import()` of a chunk becomes a promise of its `require`.
    supported: { "dynamic-import": false },
    plugins: [
      chunkPlugin(chunks, (file, kind) =>
        kind === "entry-point" ? { path: file, namespace: chunkNamespace } : { path: file, external: true },
      ),
    ],
  });
  // The strictness the module had.
  return `"use strict";${asciiOnly(outputCode(result))}//# sourceURL=${file}`;
}

// The module that compiles and runs the chunks loaded on demand, each once; a chunk that threw
// throws the same error on every later import, as a module does. The chunks that run at load are
// handed over as they are.
function loaderModule(atLoad: string[], bodies: Record<string, string>): string {
  const imports = atLoad.map((file, i) => `import * as c${i} from ${JSON.stringify(file)};`);
  return `${imports.join("\n")}
// Marked as converted modules, so an importer takes their default export as such.
const asModule = (namespace) => {
  const module = Object.defineProperty({}, "__esModule", { value: true });
  for (const key of Object.keys(namespace))
    Object.defineProperty(module, key, { get: () => namespace[key], enumerable: true });
  return module;
};
const atLoad = { ${atLoad.map((file, i) => `${JSON.stringify(file)}: asModule(c${i})`).join(", ")} };
// Each text is made only when its chunk is first loaded.
const bodies = { ${Object.entries(bodies)
    .map(([file, body]) => `${JSON.stringify(file)}: () => ${JSON.stringify(body)}`)
    .join(",\n")} };
const loaded = {};
export function loadChunk(file) {
  if (Object.prototype.hasOwnProperty.call(atLoad, file)) return atLoad[file];
  let module = loaded[file];
  if (!module) {
    module = loaded[file] = { exports: {}, failure: null };
    try {
      new Function("require", "module", "exports", bodies[file]())(loadChunk, module, module.exports);
    } catch (error) {
      module.failure = [error];
    }
  }
  if (module.failure) throw module.failure[0];
  return module.exports;
}
`;
}

// Rebundles the chunks (file name -> code) from `entry` into one lazily initialised script.
export async function rebundleChunks(chunks: Chunks, entry: string, target: string): Promise<string> {
  const atLoad = await chunksRunAtLoad(chunks, entry);
  const onDemand = Object.keys(chunks).filter((file) => !atLoad.has(file));
  const bodies = Object.fromEntries(
    await Promise.all(onDemand.map(async (file) => [file, await onDemandBody(chunks, file, target)] as const)),
  );
  const loader = loaderModule([...atLoad], bodies);
  const loading: EsbuildPlugin = {
    name: "chunk-loader",
    setup(context) {
      context.onResolve({ filter: /^vumo-chunk-loader$/ }, ({ path }) => ({ path, namespace: loaderPath }));
      context.onLoad({ filter: /.*/, namespace: loaderPath }, () => ({ contents: loader, loader: "js" }));
      // An import of a chunk loaded on demand stands for the loader's answer.
      context.onLoad({ filter: /.*/, namespace: onDemandNamespace }, ({ path }) => ({
        contents: `module.exports = require(${JSON.stringify(loaderPath)}).loadChunk(${JSON.stringify(path)});`,
        loader: "js",
      }));
    },
  };
  const chunksByPlace = chunkPlugin(chunks, (file) => ({
    path: file,
    namespace: atLoad.has(file) ? chunkNamespace : onDemandNamespace,
  }));
  const result = await build({
    ...options(target),
    entryPoints: [entry],
    format: "iife",
    // The strictness the modules had.
    banner: { js: '"use strict";' },
    plugins: [loading, chunksByPlace],
  });
  return asciiOnly(outputCode(result));
}

// What the minifier cannot escape (a regular expression or a tagged template) must be escaped in
// the source, also in a chunk compiled on demand: its text is what the engine keeps.
function asciiOnly(code: string): string {
  const unescaped = code.search(/[^\x00-\x7f]/);
  if (unescaped >= 0) {
    throw new Error(
      `the script bundle holds a character above U+007F that could not be escaped; write it as \\u${code
        .charCodeAt(unescaped)
        .toString(16)
        .padStart(4, "0")} in the source: ${code.slice(Math.max(0, unescaped - 60), unescaped + 20)}`,
    );
  }
  return code;
}

// The page's module script tag for the entry chunk, turned into a deferred classic script tag
// for the bundle (deferred as the module was: it runs once the page is parsed).
export function loadBundleFromPage(html: string, entryFile: string, bundleFile: string): string {
  const tag = `<script type="module" crossorigin src="/${entryFile}"></script>`;
  if (!html.includes(tag)) throw new Error(`the page does not load ${entryFile}`);
  return html.split(tag).join(`<script defer src="/${bundleFile}"></script>`);
}

function contentHash(text: string): string {
  return createHash("sha256").update(text).digest("base64url").slice(0, 8);
}

export function singleLazyBundle(target: string): Plugin {
  return {
    name: "vumo-single-lazy-bundle",
    apply: "build",
    enforce: "post",
    // After the files are written: only then has the build finished the chunks' code (the
    // on-demand loader's placeholders are filled in by the build's last steps).
    async writeBundle(options, bundle: OutputBundle) {
      const dir = options.dir;
      if (!dir) this.error("the web build has no output folder");
      const chunks = Object.values(bundle).filter((file): file is OutputChunk => file.type === "chunk");
      const entry = chunks.find((chunk) => chunk.isEntry);
      if (!entry) this.error("the web build made no entry chunk");
      const code = await rebundleChunks(
        Object.fromEntries(chunks.map((chunk) => [chunk.fileName, chunk.code])),
        entry.fileName,
        target,
      );
      const fileName = posix.join(posix.dirname(entry.fileName), `${entry.name}-${contentHash(code)}.js`);
      await Promise.all(chunks.map((chunk) => rm(join(dir, chunk.fileName))));
      await writeFile(join(dir, fileName), code);
      // The page names the entry chunk; it names the bundle instead.
      for (const file of Object.values(bundle)) {
        if (file.type !== "asset" || !file.fileName.endsWith(".html")) continue;
        const path = join(dir, file.fileName);
        const before = await readFile(path, "utf8");
        try {
          await writeFile(path, loadBundleFromPage(before, entry.fileName, fileName));
        } catch (error) {
          this.error(`${file.fileName}: ${(error as Error).message}`);
        }
      }
    },
  };
}
