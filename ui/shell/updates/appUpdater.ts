// The desktop's self-update service, as the page reaches it through the bridge: a check that gives
// an offer or none, and a download-and-install that reports its progress events.
import { z } from "zod";
import { invokeCommand, listenEvent } from "../bridge";

export interface AppUpdateOffer {
  rid: number;
  version: string;
  date: string | null;
  body: string | null;
  currentVersion: string;
}

export type AppUpdateEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data: Record<string, never> };

export const UPDATER_DOWNLOAD_EVENT = "updater://download-event";

const offerSchema = z.object({
  rid: z.number(),
  version: z.string(),
  date: z.string().nullish().transform((v) => v ?? null),
  body: z.string().nullish().transform((v) => v ?? null),
  currentVersion: z.string(),
});

const eventSchema = z.object({
  onEvent: z.number(),
  event: z.enum(["Started", "Progress", "Finished"]),
  data: z.record(z.unknown()).default({}),
});

export async function checkForAppUpdate(): Promise<AppUpdateOffer | null> {
  const raw = await invokeCommand<unknown>("plugin:updater|check", {});
  if (raw === null || raw === undefined) return null;
  const offer = offerSchema.safeParse(raw);
  if (!offer.success) throw new Error("The update service gave an unreadable answer");
  return offer.data;
}

function toEvent(event: string, data: Record<string, unknown>): AppUpdateEvent | null {
  if (event === "Started") {
    const length = data.contentLength;
    return { event, data: typeof length === "number" && length >= 0 ? { contentLength: length } : {} };
  }
  if (event === "Progress") {
    const chunk = data.chunkLength;
    return typeof chunk === "number" && chunk >= 0 ? { event, data: { chunkLength: chunk } } : null;
  }
  return { event: "Finished", data: {} };
}

let nextChannel = 1;

// Resolves once the new version is installed; rejects with the service's message.
export async function downloadAndInstallAppUpdate(
  offer: AppUpdateOffer,
  onEvent: (event: AppUpdateEvent) => void,
): Promise<void> {
  const channel = nextChannel++;
  const stop = await listenEvent<unknown>(UPDATER_DOWNLOAD_EVENT, ({ payload }) => {
    const parsed = eventSchema.safeParse(payload);
    if (!parsed.success || parsed.data.onEvent !== channel) return;
    const event = toEvent(parsed.data.event, parsed.data.data);
    if (event) onEvent(event);
  });
  try {
    await invokeCommand("plugin:updater|download_and_install", { rid: offer.rid, onEvent: channel });
  } finally {
    stop();
  }
}

// Ends the offer's running download; the service removes what it had stored, and the
// download's promise rejects. False when that offer was not downloading (nothing happens).
export async function cancelAppUpdateDownload(offer: AppUpdateOffer): Promise<boolean> {
  return (await invokeCommand<unknown>("plugin:updater|cancel", { rid: offer.rid })) === true;
}

export async function relaunchApp(): Promise<void> {
  await invokeCommand("plugin:process|restart");
}
