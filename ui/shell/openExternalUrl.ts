// Opens one of the maker's web pages in the default browser. Working out the address can fail (a
// build whose web origin is set wrong): that failure arrives as the same rejection as a browser
// that cannot be opened, so a click handler never throws.
import { invokeCommand } from "./bridge";

export type InvokeFn = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export async function openExternalUrl(url: () => string, invokeFn: InvokeFn = invokeCommand): Promise<void> {
  await invokeFn("open_external_url", { url: url() });
}
