import { describe, expect, it } from "vitest";
import { formatTwdAmount } from "./formatTwdAmount";

describe("formatTwdAmount", () => {
  it.each([
    [12500, "NT$ 12,500"],
    [0, "NT$ 0"],
    [1234567, "NT$ 1,234,567"],
  ])("%d gives %s", (amount, text) => {
    expect(formatTwdAmount(amount)).toBe(text);
  });
});
