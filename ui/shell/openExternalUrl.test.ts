import { describe, expect, it } from "vitest";
import { failedLinkAddress, OpenLinkError, openExternalUrl } from "./openExternalUrl";

const address = "https://vumo.example/team";

describe("openExternalUrl", () => {
  // Each failure reads as the bridge's other failures do.
  it.each([
    ["a refused command's text", "Failed to open the link", "Failed to open the link"],
    ["an error", new Error("xdg-open is missing"), "xdg-open is missing"],
    ["a record with a message", { message: "No handler" }, "No handler"],
  ])("rejects with the address and the message of %s", async (_case, reason, message) => {
    const failure = await openExternalUrl(
      () => address,
      () => Promise.reject(reason),
    ).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(OpenLinkError);
    expect((failure as OpenLinkError).message).toBe(message);
    expect(failedLinkAddress(failure)).toBe(address);
  });

  it("rejects with no address when the address cannot be worked out", async () => {
    const failure = await openExternalUrl(
      () => {
        throw new Error("bad web origin");
      },
      () => Promise.resolve(),
    ).catch((error: unknown) => error);
    expect((failure as OpenLinkError).message).toBe("bad web origin");
    expect(failedLinkAddress(failure)).toBe("");
  });
});
