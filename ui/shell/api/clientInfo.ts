// The Client-Info header value, "desktop/<target>-<arch>/<version>", from the desktop runtime
// information (asked once per page).
import { invokeCommand } from "../bridge";
import { builtInAppVersion } from "../buildSettings";

interface RuntimeInfo {
  version: string;
  target: string;
  arch: string;
}

let runtimeInfo: Promise<RuntimeInfo> | null = null;

function guessedRuntimeInfo(): RuntimeInfo {
  const agent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  const target = /Mac OS X|Macintosh/.test(agent) ? "darwin" : /Windows/.test(agent) ? "windows" : "linux";
  const arch = /aarch64|arm64/i.test(agent) ? "aarch64" : "x86_64";
  return { version: builtInAppVersion, target, arch };
}

function loadInfo(): Promise<RuntimeInfo> {
  if (!runtimeInfo) {
    runtimeInfo = invokeCommand<RuntimeInfo>("get_desktop_runtime_info").then(
      (info) =>
        info && typeof info.version === "string" && typeof info.target === "string" && typeof info.arch === "string"
          ? info
          : guessedRuntimeInfo(),
      () => guessedRuntimeInfo(),
    );
  }
  return runtimeInfo;
}

export async function getClientInfo(): Promise<string> {
  const info = await loadInfo();
  return `desktop/${info.target}-${info.arch}/${info.version}`;
}

export function resetClientInfoForTests(): void {
  runtimeInfo = null;
}
