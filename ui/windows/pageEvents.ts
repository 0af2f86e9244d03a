// How an auxiliary page takes its state from the native side: shell events on its own window and
// DOM events of the injected scripts, both detached when the page unmounts.
import { flushSync } from "react-dom";
import { listenEvent, type BridgeEvent, type UnlistenFn } from "../shell/bridge";
import { safeUnlisten } from "../shell/errorReporting";

export interface Subscription {
  event: string;
  handler: (event: BridgeEvent<unknown>) => void;
}

export interface DomSubscription {
  event: string;
  handler: (event: Event) => void;
}

// What the native side hands over is drawn at once: it shows the window right after, and a render
// left for later would have the page draw what it drew before (the last dictation's pill, the last
// note) when the window is shown.
function atOnce<E>(handler: (event: E) => void): (event: E) => void {
  return (event) => flushSync(() => handler(event));
}

// Subscribes to the shell events and the DOM events; returns the teardown.
export function subscribePageEvents(shellEvents: Subscription[], domEvents: DomSubscription[]): () => void {
  const pending: Array<[Promise<UnlistenFn>, string]> = shellEvents.map(({ event, handler }) => {
    const subscription = listenEvent<unknown>(event, atOnce(handler));
    // A refused subscription is reported when it is detached, not here.
    subscription.catch(() => undefined);
    return [subscription, event];
  });
  const dom = domEvents.map(({ event, handler }) => ({ event, handler: atOnce(handler) }));
  for (const { event, handler } of dom) window.addEventListener(event, handler);
  return () => {
    for (const [subscription, event] of pending) void safeUnlisten(subscription, event);
    for (const { event, handler } of dom) window.removeEventListener(event, handler);
  };
}

export function detailOf(event: Event): unknown {
  return (event as CustomEvent<unknown>).detail;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}
