// What the page knows of the desktop program it runs in, and the Client-Info header built from
// it. Both are worked out once per page; later callers share the first call's promise.
import { builtInAppVersion } from "./buildSettings";
import { invokeCommand } from "./bridge";

export type DesktopTarget = "darwin" | "windows" | "linux";
export type DesktopArch = "aarch64" | "x86_64";

export interface DesktopRuntimeInfo {
  version: string;
  target: DesktopTarget;
  arch: DesktopArch;
}

const TARGETS: readonly string[] = ["darwin", "windows", "linux"];

export function detectTarget(platform: string, userAgent: string): DesktopTarget {
  if (platform.includes("mac") || userAgent.includes("mac os")) return "darwin";
  if (platform.includes("win") || userAgent.includes("windows")) return "windows";
  if (platform.includes("linux") || userAgent.includes("linux")) return "linux";
  return "darwin";
}

export function detectArch(text: string): DesktopArch {
  if (text.includes("aarch64") || text.includes("arm64")) return "aarch64";
  return "x86_64";
}

export function normalizeRuntimeInfo(raw: unknown): DesktopRuntimeInfo {
  const record = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  const version = text(record.version);
  const target = text(record.target).toLowerCase();
  return {
    version: version.trim() === "" ? builtInAppVersion : version,
    target: TARGETS.includes(target) ? (target as DesktopTarget) : detectTarget(target, ""),
    arch: detectArch(text(record.arch)),
  };
}

function browserRuntime(): Pick<DesktopRuntimeInfo, "target" | "arch"> {
  if (typeof navigator === "undefined") return { target: "darwin", arch: "x86_64" };
  const platform = (navigator.platform ?? "").toLowerCase();
  const userAgent = (navigator.userAgent ?? "").toLowerCase();
  return { target: detectTarget(platform, userAgent), arch: detectArch(`${platform} ${userAgent}`) };
}

async function fetchRuntimeInfo(): Promise<DesktopRuntimeInfo> {
  try {
    return normalizeRuntimeInfo(await invokeCommand("get_desktop_runtime_info"));
  } catch {
    let version = builtInAppVersion;
    try {
      const shellVersion = await invokeCommand<unknown>("plugin:app|version");
      if (typeof shellVersion === "string" && shellVersion.trim() !== "") version = shellVersion;
    } catch {
      // Keep the web UI's own version.
    }
    try {
      return { version, ...browserRuntime() };
    } catch {
      return { version, target: "darwin", arch: "x86_64" };
    }
  }
}

let runtimeInfo: Promise<DesktopRuntimeInfo> | null = null;
let clientInfo: Promise<string> | null = null;

export function loadRuntimeInfo(): Promise<DesktopRuntimeInfo> {
  runtimeInfo ??= fetchRuntimeInfo();
  return runtimeInfo;
}

export function formatClientInfo(info: DesktopRuntimeInfo): string {
  return `desktop/${info.target}-${info.arch}/${info.version}`;
}

export function getClientInfo(): Promise<string> {
  clientInfo ??= loadRuntimeInfo().then(formatClientInfo);
  return clientInfo;
}

// Tests start every case from a fresh page.
export function resetRuntimeInfoForTests(): void {
  runtimeInfo = null;
  clientInfo = null;
}
