import { afterEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "./bridge";
import {
  detectArch,
  detectTarget,
  getClientInfo,
  loadRuntimeInfo,
  normalizeRuntimeInfo,
  resetRuntimeInfoForTests,
} from "./runtimeInfo";

function fakeBridge(answers: Record<string, () => Promise<unknown>>) {
  const calls: string[] = [];
  setBridgeTransport({
    invoke(cmd) {
      calls.push(cmd);
      const answer = answers[cmd];
      return answer ? answer() : Promise.reject(`Command ${cmd} not found`);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  return calls;
}

afterEach(() => {
  setBridgeTransport(null);
  resetRuntimeInfoForTests();
  vi.restoreAllMocks();
});

describe("normalizeRuntimeInfo", () => {
  it.each([
    ["as reported", { version: "1.3.3", target: "linux", arch: "x86_64" }, { version: "1.3.3", target: "linux", arch: "x86_64" }],
    ["blank version", { version: "   ", target: "darwin", arch: "aarch64" }, { version: "1.3.3", target: "darwin", arch: "aarch64" }],
    ["untrimmed version kept", { version: " 2.0 ", target: "Windows", arch: "x86_64" }, { version: " 2.0 ", target: "windows", arch: "x86_64" }],
    ["target macOS", { version: "1", target: "macOS", arch: "x86_64" }, { version: "1", target: "darwin", arch: "x86_64" }],
    ["target win32", { version: "1", target: "win32", arch: "x86_64" }, { version: "1", target: "windows", arch: "x86_64" }],
    ["target gnu-linux", { version: "1", target: "gnu-linux", arch: "x86_64" }, { version: "1", target: "linux", arch: "x86_64" }],
    ["unknown target", { version: "1", target: "beos", arch: "x86_64" }, { version: "1", target: "darwin", arch: "x86_64" }],
    ["arch arm64e", { version: "1", target: "darwin", arch: "arm64e" }, { version: "1", target: "darwin", arch: "aarch64" }],
    ["arch ARM64 is case-sensitive", { version: "1", target: "darwin", arch: "ARM64" }, { version: "1", target: "darwin", arch: "x86_64" }],
    ["arch amd64", { version: "1", target: "linux", arch: "amd64" }, { version: "1", target: "linux", arch: "x86_64" }],
    ["arch missing", { version: "1", target: "linux" }, { version: "1", target: "linux", arch: "x86_64" }],
    ["not an object", null, { version: "1.3.3", target: "darwin", arch: "x86_64" }],
  ])("%s", (_name, raw, expected) => {
    expect(normalizeRuntimeInfo(raw)).toEqual(expected);
  });
});

describe("browser detection", () => {
  it.each([
    ["macintel", "", "darwin"],
    ["", "mozilla/5.0 (macintosh; intel mac os x 10_15)", "darwin"],
    ["win32", "", "windows"],
    ["", "mozilla/5.0 (windows nt 10.0)", "windows"],
    ["linux x86_64", "", "linux"],
    ["", "", "darwin"],
  ])("platform %j, agent %j -> %s", (platform, agent, expected) => {
    expect(detectTarget(platform, agent)).toBe(expected);
  });

  it.each([
    ["linux aarch64", "aarch64"],
    ["arm64", "aarch64"],
    ["x64", "x86_64"],
    ["i686", "x86_64"],
  ])("arch of %j -> %s", (text, expected) => {
    expect(detectArch(text)).toBe(expected);
  });
});

describe("loadRuntimeInfo and getClientInfo", () => {
  it("asks the native side once for concurrent callers", async () => {
    let resolve!: (value: unknown) => void;
    const calls = fakeBridge({
      get_desktop_runtime_info: () => new Promise((r) => (resolve = r)),
    });
    const first = getClientInfo();
    const second = getClientInfo();
    const info = loadRuntimeInfo();
    resolve({ version: "1.3.3", target: "linux", arch: "x86_64" });
    expect(await first).toBe("desktop/linux-x86_64/1.3.3");
    expect(await second).toBe("desktop/linux-x86_64/1.3.3");
    expect(await info).toEqual({ version: "1.3.3", target: "linux", arch: "x86_64" });
    expect(calls).toEqual(["get_desktop_runtime_info"]);
  });

  it("falls back to the shell's version and the browser when the command fails", async () => {
    fakeBridge({
      get_desktop_runtime_info: () => Promise.reject("get_desktop_runtime_info failed"),
      "plugin:app|version": () => Promise.resolve("1.4.0"),
    });
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux aarch64");
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux aarch64)");
    await expect(loadRuntimeInfo()).resolves.toEqual({ version: "1.4.0", target: "linux", arch: "aarch64" });
  });

  it("uses the built-in version when the shell cannot answer either", async () => {
    fakeBridge({});
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)");
    await expect(getClientInfo()).resolves.toBe("desktop/darwin-x86_64/1.3.3");
  });
});
