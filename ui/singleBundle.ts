// Build step: the code-split output of the web build, re-bundled into the one script bundle the
// page loads. Every chunk that was loaded on demand stays a function that runs when first
// imported, so each window initialises only its own page's modules; Rollup's own single-file
// output would run them all at load. The bundle is also made ASCII-only (other characters
// escaped): the web engine keeps a script with any character above U+00FF as 16-bit text, twice
// the memory in every page. It is a classic deferred script, not a module: the engine's module
// loader takes longer to bring the same code to its first statement.
import { createHash } from "node:crypto";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join, posix } from "node:path";
import { build } from "esbuild";
import type { OutputBundle, OutputChunk } from "rollup";
import type { Plugin } from "vite";

const chunkNamespace = "split-chunk";

// Rebundles the chunks (file name -> code) from `entry` into one lazily initialised script.
export async function rebundleChunks(chunks: Record<string, string>, entry: string, target: string): Promise<string> {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: "iife",
    // The strictness the modules had.
    banner: { js: '"use strict";' },
    target,
    minify: true,
    charset: "ascii",
    legalComments: "none",
    logLevel: "silent",
    plugins: [
      {
        name: "split-chunks",
        setup(context) {
          context.onResolve({ filter: /.*/ }, ({ path, importer, kind }) => {
            const file = kind === "entry-point" ? path : posix.join(posix.dirname(importer), path);
            if (!(file in chunks)) return { errors: [{ text: `the web build made no chunk ${file}` }] };
            return { path: file, namespace: chunkNamespace };
          });
          context.onLoad({ filter: /.*/, namespace: chunkNamespace }, ({ path }) => ({
            contents: chunks[path],
            loader: "js",
          }));
        },
      },
    ],
  });
  // A classic script has no import.meta; the build must have replaced every use of it.
  const meta = result.warnings.find((warning) => warning.id === "empty-import-meta");
  if (meta) throw new Error(`the web build left import.meta in ${meta.location?.file ?? "a chunk"}`);
  const code = result.outputFiles[0].text;
  // What the minifier cannot escape (a regular expression or a tagged template) must be escaped
  // in the source.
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
