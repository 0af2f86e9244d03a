import { afterEach, describe, expect, it } from "vitest";
import { setBridgeTransport } from "./bridge";
import { StoreFile } from "./store";

// A bridge that answers the store commands like the native service, from memory.
function fakeStoreBridge(options: { failLoads?: number } = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const data = new Map<string, unknown>();
  let failLoads = options.failLoads ?? 0;
  setBridgeTransport({
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      switch (cmd) {
        case "plugin:store|load":
          if (failLoads-- > 0) throw "failed to read the store file";
          return 3;
        case "plugin:store|get":
          return data.has(args.key as string)
            ? { exists: true, value: data.get(args.key as string) }
            : { exists: false, value: null };
        case "plugin:store|set":
          data.set(args.key as string, args.value);
          return null;
        case "plugin:store|delete":
          return data.delete(args.key as string);
        default:
          throw `unexpected ${cmd}`;
      }
    },
    listen: async () => () => undefined,
  });
  return calls;
}

afterEach(() => setBridgeTransport(null));

describe("StoreFile", () => {
  it("loads once and addresses the file by its resource id", async () => {
    const calls = fakeStoreBridge();
    const file = new StoreFile("auth-store.json");
    await file.set("k", { a: 1 });
    expect(await file.get("k")).toEqual({ a: 1 });
    expect(calls).toEqual([
      ["plugin:store|load", { path: "auth-store.json" }],
      ["plugin:store|set", { rid: 3, key: "k", value: { a: 1 } }],
      ["plugin:store|get", { rid: 3, key: "k" }],
    ]);
  });

  it("tells an absent key (undefined) from a stored null", async () => {
    fakeStoreBridge();
    const file = new StoreFile("s.json");
    expect(await file.get("k")).toBeUndefined();
    await file.set("k", null);
    expect(await file.get("k")).toBeNull();
    expect(await file.delete("k")).toBe(true);
    expect(await file.get("k")).toBeUndefined();
  });

  it("rejects with the service's text and loads again after a failed load", async () => {
    const calls = fakeStoreBridge({ failLoads: 1 });
    const file = new StoreFile("s.json");
    await expect(file.get("k")).rejects.toBe("failed to read the store file");
    expect(await file.get("k")).toBeUndefined();
    expect(calls.filter(([cmd]) => cmd === "plugin:store|load")).toHaveLength(2);
  });
});
