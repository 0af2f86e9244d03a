import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { countUpValue, useCountUp } from "./useCountUp";

function preferReducedMotion(reduce: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduce && query.includes("reduce") }));
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("useCountUp", () => {
  it("shows the target at once with reduced motion", () => {
    preferReducedMotion(true);
    const { result } = renderHook(() => useCountUp(1234));
    expect(result.current).toBe(1234);
  });

  it("counts from 0 and ends exactly on the target", () => {
    preferReducedMotion(false);
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    const { result } = renderHook(() => useCountUp(1234));
    expect(result.current).toBe(0);
    act(() => vi.advanceTimersByTime(1200));
    expect(result.current).toBe(1234);
  });

  it.each([
    [0, 0],
    [550, 1080],
    [1100, 1234],
    [5000, 1234],
  ])("eases out: after %d ms of 1100 shows %d", (elapsed, value) => {
    expect(countUpValue(1234, elapsed, 1100)).toBe(value);
  });
});
