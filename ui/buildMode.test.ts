import { describe, expect, it } from "vitest";
import { bundleMode } from "./buildMode";

describe("bundleMode", () => {
  it.each([
    [undefined, "development"],
    ["", "development"],
    ["false", "development"],
    ["1", "development"],
    ["true", "production"],
    [" TRUE ", "production"],
  ])("VITE_VUMO_PRODUCTION_BUILD=%j builds in %s mode", (value, mode) => {
    expect(bundleMode({ VITE_VUMO_PRODUCTION_BUILD: value })).toBe(mode);
  });
});
