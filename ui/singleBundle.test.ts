// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { loadBundleFromPage, rebundleChunks } from "./singleBundle";

declare global {
  // eslint-disable-next-line no-var
  var ran: string[];
  // eslint-disable-next-line no-var
  var load: Record<string, () => Promise<{ name: string }>>;
}

// A code-split build in small: an entry that loads either page on demand, a module both use, and
// a part only the main page imports.
const chunks = {
  "assets/index.js": [
    'import { shared } from "./shared.js";',
    'ran.push("entry " + shared);',
    'globalThis.load = { main: () => import("./main.js"), small: () => import("./small.js") };',
  ].join("\n"),
  "assets/main.js": [
    'import mark, { shared } from "./shared.js";',
    'import part from "./part.js";',
    'ran.push("main");',
    'export const name = "主視窗 " + shared + mark + part;',
  ].join("\n"),
  "assets/part.js": 'ran.push("part"); export default "!";',
  "assets/small.js": 'ran.push("small"); export const name = "small";',
  "assets/shared.js": 'ran.push("shared"); export const shared = "s"; export default "+";',
};

function run(code: string) {
  globalThis.ran = [];
  new Function(code)();
}

afterEach(() => {
  globalThis.ran = [];
});

describe("rebundleChunks", () => {
  it("runs a page's chunk only when it is first loaded", async () => {
    const code = await rebundleChunks(chunks, "assets/index.js", "es2022");
    run(code);
    expect(ran).toEqual(["shared", "entry s"]);
    expect((await load.small()).name).toBe("small");
    expect(ran).toEqual(["shared", "entry s", "small"]);
    expect((await load.main()).name).toBe("主視窗 s+!");
    await load.main();
    expect(ran).toEqual(["shared", "entry s", "small", "part", "main"]);
  });

  it("compiles a chunk loaded on demand only when it is first loaded", async () => {
    const code = await rebundleChunks(chunks, "assets/index.js", "es2022");
    run(code);
    const compiled: string[] = [];
    const original = globalThis.Function;
    globalThis.Function = new Proxy(original, {
      construct(target, args: string[]) {
        compiled.push(/sourceURL=(\S+)/.exec(args[args.length - 1])?.[1] ?? "?");
        return Reflect.construct(target, args);
      },
    });
    try {
      await load.small();
      expect(compiled).toEqual(["assets/small.js"]);
      await load.main();
      await load.small();
      expect(compiled).toEqual(["assets/small.js", "assets/main.js", "assets/part.js"]);
    } finally {
      globalThis.Function = original;
    }
  });

  it("throws a chunk's error again on every later import, as a module does", async () => {
    const code = await rebundleChunks(
      { ...chunks, "assets/small.js": 'ran.push("small"); throw new Error("broken");' },
      "assets/index.js",
      "es2022",
    );
    run(code);
    const first = await load.small().catch((error: unknown) => error);
    expect(first).toEqual(new Error("broken"));
    await expect(load.small()).rejects.toBe(first);
    expect(ran).toEqual(["shared", "entry s", "small"]);
  });

  it("writes every character above U+007F as an escape", async () => {
    const code = await rebundleChunks(chunks, "assets/index.js", "es2022");
    expect(code).toMatch(/^[\x00-\x7f]*$/);
    run(code);
    expect((await load.main()).name).toBe("主視窗 s+!");
  });

  it.each([
    ["a regular expression", "export const name = /耳機/.source;"],
    ["a tagged template", "export const name = String.raw`耳機`;"],
  ])("refuses %s it cannot escape", async (_what, source) => {
    await expect(rebundleChunks({ ...chunks, "assets/small.js": source }, "assets/index.js", "es2022")).rejects.toThrow(
      "write it as \\u8033 in the source",
    );
  });

  it("keeps the modules' strictness in the classic script", async () => {
    const code = await rebundleChunks(
      { ...chunks, "assets/small.js": "export const name = (function () { return this === undefined ? 'strict' : 'sloppy'; })();" },
      "assets/index.js",
      "es2022",
    );
    run(code);
    expect((await load.small()).name).toBe("strict");
  });

  it("refuses import.meta, which a classic script lacks", async () => {
    await expect(
      rebundleChunks({ ...chunks, "assets/small.js": "export const name = import.meta.url;" }, "assets/index.js", "es2022"),
    ).rejects.toThrow("the web build left import.meta in split-chunk:assets/small.js");
  });

  it("refuses an import of a chunk the build did not make", async () => {
    await expect(
      rebundleChunks({ ...chunks, "assets/small.js": 'export { name } from "./gone.js";' }, "assets/index.js", "es2022"),
    ).rejects.toThrow("the web build made no chunk assets/gone.js");
  });
});

describe("loadBundleFromPage", () => {
  const page = '<head><script type="module" crossorigin src="/assets/index-a.js"></script></head>';

  it("loads the bundle as a deferred classic script in place of the entry module", () => {
    expect(loadBundleFromPage(page, "assets/index-a.js", "assets/index-b.js")).toBe(
      '<head><script defer src="/assets/index-b.js"></script></head>',
    );
  });

  it("refuses a page that does not load the entry", () => {
    expect(() => loadBundleFromPage(page, "assets/other.js", "assets/index-b.js")).toThrow(
      "the page does not load assets/other.js",
    );
  });
});
