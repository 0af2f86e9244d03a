// Test support: the desktop's self-update service faked at the bridge, with the download's
// events delivered as the native side sends them, and the version-policy endpoint faked at fetch.
import { act } from "@testing-library/react";
import { setBridgeTransport, type BridgeEvent, type CommandArgs } from "../bridge";
import { resetRuntimeInfoForTests } from "../runtimeInfo";
import { UPDATER_DOWNLOAD_EVENT } from "./appUpdater";

export interface FakeUpdaterService {
  calls: { cmd: string; args: CommandArgs }[];
  // The answer of the next checks: an offer, none, or a rejection text.
  checkAnswer: { version: string; body?: string | null } | null | { reject: string };
  // Runs while download_and_install is pending; it may send events, then resolve or reject.
  install: (send: (event: string, data?: Record<string, unknown>) => void) => Promise<void>;
  restartAnswer: Promise<void>;
  // Runs when the page asks to cancel the running download; its answer is the service's, given
  // when the promise settles when it is one (so a test orders it against the download's end).
  onCancel: () => void;
  cancelAnswer: boolean | Promise<boolean>;
  commands(): string[];
}

export function installFakeUpdaterService(runningVersion = "1.3.3"): FakeUpdaterService {
  const listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  const service: FakeUpdaterService = {
    calls: [],
    checkAnswer: null,
    install: async () => undefined,
    restartAnswer: Promise.resolve(),
    onCancel: () => undefined,
    cancelAnswer: true,
    commands: () => service.calls.map((c) => c.cmd),
  };
  let rid = 0;
  setBridgeTransport({
    async invoke(cmd, args) {
      service.calls.push({ cmd, args });
      switch (cmd) {
        case "get_desktop_runtime_info":
          return { version: runningVersion, target: "linux", arch: "x86_64" };
        case "plugin:store|load":
          return 1;
        case "plugin:store|get":
          return { exists: false, value: null };
        case "plugin:updater|check": {
          const answer = service.checkAnswer;
          if (answer && "reject" in answer) throw answer.reject;
          if (!answer) return null;
          rid += 1;
          return { rid, version: answer.version, date: null, body: answer.body ?? null, currentVersion: runningVersion };
        }
        case "plugin:updater|download_and_install": {
          const channel = args.onEvent;
          const send = (event: string, data: Record<string, unknown> = {}) =>
            act(() => {
              for (const callback of Array.from(listeners.get(UPDATER_DOWNLOAD_EVENT) ?? []))
                callback({ event: UPDATER_DOWNLOAD_EVENT, id: 1, payload: { onEvent: channel, event, data } });
            });
          await service.install(send);
          return null;
        }
        case "plugin:updater|cancel":
          service.onCancel();
          return await service.cancelAnswer;
        case "plugin:process|restart":
          await service.restartAnswer;
          return null;
        default:
          throw `Command ${cmd} not found`;
      }
    },
    async listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
  });
  resetRuntimeInfoForTests();
  return service;
}

export function uninstallFakeUpdaterService(): void {
  setBridgeTransport(null);
  resetRuntimeInfoForTests();
}

export function policyAnswer(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    decision: "allow",
    minimumSupportedVersion: null,
    recommendedVersion: null,
    latestVersion: null,
    title: "You're up to date",
    message: "This version of VUMO Razuv is supported.",
    releaseNotes: null,
    reasonCode: null,
    manualDownloadUrl: null,
    autoUpdateAvailable: false,
    cacheTtlSeconds: 300,
    ...overrides,
  };
}

export function jsonAnswer(status: number, body: unknown, statusText = ""): Response {
  return new Response(JSON.stringify(body), { status, statusText, headers: { "Content-Type": "application/json" } });
}
