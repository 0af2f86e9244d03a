// The web side of the command bridge. Everything a page asks of the native side goes through
// `invokeCommand`; events arrive through `listenEvent`. Tests replace the transport with
// `setBridgeTransport`.
import { afterNextPaint } from "../design/afterNextPaint";

export type CommandArgs = Record<string, unknown>;

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

export interface BridgeTransport {
  invoke(cmd: string, args: CommandArgs): Promise<unknown>;
  listen(event: string, callback: (event: BridgeEvent) => void): Promise<() => unknown>;
}

interface NativeIpc {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, callback: (event: BridgeEvent) => void): Promise<() => Promise<unknown>>;
  firstScreenDrawn?(): void;
}

declare global {
  interface Window {
    __VUMO_IPC__?: NativeIpc;
  }
}

const nativeTransport: BridgeTransport = {
  invoke(cmd, args) {
    const ipc = window.__VUMO_IPC__;
    if (!ipc) return Promise.reject("The native bridge is not available in this page");
    return ipc.invoke(cmd, args);
  },
  listen(event, callback) {
    const ipc = window.__VUMO_IPC__;
    if (!ipc) return Promise.reject("The native bridge is not available in this page");
    return ipc.listen(event, callback);
  },
};

let transport: BridgeTransport = nativeTransport;

export function setBridgeTransport(next: BridgeTransport | null): void {
  transport = next ?? nativeTransport;
}

// Resolves to the command's JSON result (null for commands without a value); rejects with the
// error text itself, a plain string.
export function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  return transport.invoke(name, args) as Promise<T>;
}

// Subscribes for the whole page; resolves to the function that ends the subscription.
export async function listenEvent<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<UnlistenFn> {
  const stop = await transport.listen(event, handler as (event: BridgeEvent) => void);
  return () => {
    void Promise.resolve()
      .then(() => stop())
      .catch(() => undefined);
  };
}

export const FIRST_SCREEN_MARK = "first-screen";

// Tells the shell, once per page, that the first screen the user can act on is drawn: the main
// window's other pages wait for it (they share its web process). Told after the frame is painted,
// and marked on the page's timeline.
let firstScreenAnnounced = false;
export function announceFirstScreen(): void {
  if (firstScreenAnnounced) return;
  firstScreenAnnounced = true;
  afterNextPaint(() => {
    performance.mark(FIRST_SCREEN_MARK);
    window.__VUMO_IPC__?.firstScreenDrawn?.();
  });
}
