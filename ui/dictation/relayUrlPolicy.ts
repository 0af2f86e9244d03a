// Which relay address the dictation may stream to. The address can come from the service, so a
// production build only talks to an encrypted relay (`wss://`); a plain `ws://` relay is accepted
// there only on a local address and only with the build's allow-local flag. The bearer token and
// the text before the caret go to no other address: without an acceptable one the recording is
// uploaded instead.
import { isLocalHost } from "../shell/buildSettings";
import type { RelayBuildSettings } from "./services";
import { resolveVoiceRelayConfig } from "./voiceRelayClient";

export function isAcceptableRelayUrl(url: string, build: Pick<RelayBuildSettings, "production" | "allowLocal">): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === "wss:") return true;
  if (parsed.protocol !== "ws:") return false;
  if (!build.production) return true;
  return build.allowLocal && isLocalHost(parsed.hostname);
}

// The relay URL this dictation streams to, or null when it is to be uploaded.
export function resolveStreamingRelay(
  sttMode: string | null | undefined,
  serverRelayUrl: string | null | undefined,
  build: RelayBuildSettings,
): string | null {
  const config = resolveVoiceRelayConfig(sttMode, serverRelayUrl, build.relayUrl);
  if (!config.enabled) return null;
  if (isAcceptableRelayUrl(config.relayUrl, build)) return config.relayUrl;
  console.warn("Refusing an insecure voice relay address; trying the built-in relay", config.relayUrl);
  const fallback = build.relayUrl.trim();
  if (fallback && fallback !== config.relayUrl && isAcceptableRelayUrl(fallback, build)) return fallback;
  return null;
}
