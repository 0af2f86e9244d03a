// Test support for the auxiliary pages: a fake bridge that records commands and delivers shell
// events, and rendering inside a translation provider.
import { act, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { I18nextProvider } from "react-i18next";
import { setBridgeTransport, type BridgeEvent, type CommandArgs } from "../shell/bridge";
import { createTestI18n } from "../test/pageI18n";

export interface FakeBridge {
  calls: Array<{ cmd: string; args: CommandArgs }>;
  // Answers of commands by name (a rejection text or a value); default null.
  answers: Map<string, { reject?: string; value?: unknown }>;
  emit(event: string, payload: unknown): void;
  listening(event: string): number;
}

export function installFakeBridge(): FakeBridge {
  const listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  const bridge: FakeBridge = {
    calls: [],
    answers: new Map(),
    emit(event, payload) {
      act(() => {
        for (const callback of Array.from(listeners.get(event) ?? [])) callback({ event, id: 1, payload });
      });
    },
    listening(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
  setBridgeTransport({
    invoke(cmd, args) {
      bridge.calls.push({ cmd, args });
      const answer = bridge.answers.get(cmd);
      if (answer?.reject !== undefined) return Promise.reject(answer.reject);
      return Promise.resolve(answer?.value ?? null);
    },
    async listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
  });
  return bridge;
}

export function dispatchDom(event: string, detail?: unknown): void {
  act(() => {
    window.dispatchEvent(detail === undefined ? new CustomEvent(event) : new CustomEvent(event, { detail }));
  });
}

export async function renderPage(element: ReactElement, language = "en") {
  const i18n = createTestI18n(language);
  const result = render(<I18nextProvider i18n={i18n}>{element}</I18nextProvider>);
  // Let the subscriptions resolve.
  await act(async () => {
    await Promise.resolve();
  });
  return result;
}
