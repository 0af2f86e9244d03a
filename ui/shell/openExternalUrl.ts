// Opens one of the maker's web pages in the default browser. Working out the address can fail (a
// build whose web origin is set wrong) as well as opening it; both reject with an OpenLinkError,
// so a click handler never throws and can show the address for the user to copy.
import { invokeCommand } from "./bridge";
import { errorMessage } from "./bridgeErrors";

export type InvokeFn = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export class OpenLinkError extends Error {
  // `address` is the link that could not be opened; empty when it could not be worked out.
  constructor(
    readonly address: string,
    readonly reason: unknown,
  ) {
    super(errorMessage(reason));
    this.name = "OpenLinkError";
  }
}

export async function openExternalUrl(url: () => string, invokeFn: InvokeFn = invokeCommand): Promise<void> {
  let address: string;
  try {
    address = url();
  } catch (error) {
    throw new OpenLinkError("", error);
  }
  try {
    await invokeFn("open_external_url", { url: address });
  } catch (error) {
    throw new OpenLinkError(address, error);
  }
}

// The address a failed open was given, or "" when there is none to show.
export function failedLinkAddress(error: unknown): string {
  return error instanceof OpenLinkError ? error.address : "";
}
