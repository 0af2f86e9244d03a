import { describe, expect, it } from "vitest";
import { errorMessage } from "./bridgeErrors";

describe("errorMessage", () => {
  it.each([
    ["a refused command's text", "No input device available", undefined, "No input device available"],
    ["an error's message", new Error("Network down"), "Fallback", "Network down"],
    ["a record's message", { message: "Bad record" }, "Fallback", "Bad record"],
    ["a blank text, with a fallback", "  ", "Fallback", "Fallback"],
    ["an empty message, with a fallback", new Error(""), "Fallback", "Fallback"],
    ["no text, with a fallback", 42, "Fallback", "Fallback"],
    ["an empty message, without a fallback", new Error(""), undefined, ""],
    ["no text, without a fallback", 42, undefined, "42"],
    ["a record without a message, without a fallback", { code: 1 }, undefined, "[object Object]"],
  ])("reads %s", (_case, error, fallback, expected) => {
    expect(errorMessage(error, fallback)).toBe(expected);
  });
});
