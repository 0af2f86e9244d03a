import { isAcceptableRelayUrl, resolveStreamingRelay } from "./relayUrlPolicy";

const dev = { production: false, allowLocal: false };
const prod = { production: true, allowLocal: false };
const prodLocal = { production: true, allowLocal: true };

describe("isAcceptableRelayUrl", () => {
  it.each([
    ["wss://relay.vumo.app/ws", prod, true],
    ["ws://relay.vumo.app/ws", prod, false],
    ["ws://127.0.0.1:13399", prod, false],
    ["ws://127.0.0.1:13399", prodLocal, true],
    ["ws://[::1]:13399", prodLocal, true],
    ["ws://relay.vumo.app/ws", prodLocal, false],
    ["ws://127.0.0.1:13399", dev, true],
    ["ws://relay.example/ws", dev, true],
    ["https://relay.vumo.app/ws", dev, false],
    ["not a url", dev, false],
  ])("%s in %j: %s", (url, build, accepted) => {
    expect(isAcceptableRelayUrl(url, build)).toBe(accepted);
  });
});

describe("resolveStreamingRelay", () => {
  const build = (relayUrl: string, flags = prod) => ({ ...flags, relayUrl, maxConnectAttempts: 3, reconnectDelayMs: 250 });

  it.each([
    ["an upload account", "batch", "wss://a/ws", build("wss://b/ws"), null],
    ["the service's secure relay", "realtime", " wss://a/ws ", build("wss://b/ws"), "wss://a/ws"],
    ["the build's relay when the service names none", "realtime", "", build("wss://b/ws"), "wss://b/ws"],
    ["the build's relay in place of an insecure one", "realtime", "ws://a/ws", build("wss://b/ws"), "wss://b/ws"],
    ["no acceptable relay at all: upload", "realtime", "ws://a/ws", build("ws://127.0.0.1:13399"), null],
    ["a local relay with the allow-local flag", "realtime", "", build("ws://127.0.0.1:13399", prodLocal), "ws://127.0.0.1:13399"],
  ])("%s", (_name, mode, serverUrl, settings, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(resolveStreamingRelay(mode, serverUrl, settings)).toBe(expected);
  });
});
