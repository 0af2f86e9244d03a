// How an auxiliary page takes its state from the native side: shell events on its own window and
// DOM events of the injected scripts, both detached when the page unmounts.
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

// Subscribes to the shell events and the DOM events; returns the teardown.
export function subscribePageEvents(shellEvents: Subscription[], domEvents: DomSubscription[]): () => void {
  const pending: Array<[Promise<UnlistenFn>, string]> = shellEvents.map(({ event, handler }) => {
    const subscription = listenEvent<unknown>(event, handler);
    // A refused subscription is reported when it is detached, not here.
    subscription.catch(() => undefined);
    return [subscription, event];
  });
  for (const { event, handler } of domEvents) window.addEventListener(event, handler);
  return () => {
    for (const [subscription, event] of pending) void safeUnlisten(subscription, event);
    for (const { event, handler } of domEvents) window.removeEventListener(event, handler);
  };
}

export function detailOf(event: Event): unknown {
  return (event as CustomEvent<unknown>).detail;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}
