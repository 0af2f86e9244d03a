import { describe, expect, it } from "vitest";
import { bundleMode, shippedReportingIntegrations } from "./buildMode";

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

describe("shippedReportingIntegrations", () => {
  it.each([
    [{}, false, false],
    [{ VITE_VUMO_ERROR_REPORTING_TRACES_RATE: "0", VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE: " 0.0 " }, false, false],
    [{ VITE_VUMO_ERROR_REPORTING_TRACES_RATE: " " }, false, false],
    [{ VITE_VUMO_ERROR_REPORTING_TRACES_RATE: "0.25" }, true, false],
    [{ VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE: "1" }, false, true],
    [{ VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE: "0.5", VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE: "0" }, false, true],
    // Refused when the page starts; shipped so nothing differs before that.
    [{ VITE_VUMO_ERROR_REPORTING_TRACES_RATE: "half", VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE: "NaN" }, true, true],
  ])("%j ships tracing %s, replay %s", (env, tracing, replay) => {
    expect(shippedReportingIntegrations(env)).toEqual({ tracing, replay });
  });
});
