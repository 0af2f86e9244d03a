import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetActiveContextForTests, setActiveContext } from "../../../shell/api";
import { fakeDesktop, fakeFetch, jsonResponse, type SeenRequest } from "../../../shell/api/fakeNetwork";
import { setBridgeTransport } from "../../../shell/bridge";
import { createTestI18n } from "../../../test/pageI18n";
import { OverviewPanel } from "./OverviewPanel";
import { glide, useOverviewCountUp } from "./useOverviewCountUp";
import { useOverviewStats } from "./useOverviewStats";

const stats = (extra: Record<string, unknown> = {}) => ({
  savedMinutes: 125.4,
  totalChars: 12345,
  avgCharsPerMin: 180,
  avgCharsPerSession: 41,
  speedMultiple: 4.5,
  sessions: 1200,
  dailyMinutes: [0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 5, 10],
  streak: { current: 2, best: 5 },
  milestones: [
    { id: "first-dictation", state: "earned", current: 1, target: 1 },
    { id: "chars-50k", state: "progress", current: 12345, target: 50000 },
    { id: "streak-30", state: "locked", current: 0, target: 30 },
    { id: "bogus", state: "shiny" },
  ],
  ...extra,
});

function serve(answer: (request: SeenRequest) => Response | Promise<Response>) {
  const network = fakeFetch({ "GET /api/v1/overview": answer });
  vi.stubGlobal("fetch", network.fetchFn);
  return network;
}

const periodOf = (request: SeenRequest) => new URL(request.url).searchParams.get("period");

beforeEach(() => {
  resetActiveContextForTests();
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  setBridgeTransport(null);
});

describe("useOverviewStats", () => {
  it("loads all time first, then each chosen period, and again with the same period on a context change", async () => {
    const network = serve((request) => jsonResponse(200, stats({ sessions: network.seen.length, period: periodOf(request) })));
    const { result } = renderHook(() => useOverviewStats({ enabled: true }));
    await waitFor(() => expect(result.current.data?.sessions).toBe(1));
    act(() => result.current.setPeriod("week"));
    await waitFor(() => expect(result.current.data?.sessions).toBe(2));
    act(() => setActiveContext("org-1"));
    await waitFor(() => expect(result.current.data?.sessions).toBe(3));
    expect(network.seen.map((r) => [periodOf(r), r.headers["x-active-context"] ?? null])).toEqual([
      ["all", null],
      ["week", null],
      ["week", "org-1"],
    ]);
    expect(result.current.data?.milestones.map((m) => m.id)).toEqual(["first-dictation", "chars-50k", "streak-30"]);
  });

  it("applies only the latest load, and keeps the shown data when a load fails", async () => {
    const gates: Array<(r: Response) => void> = [];
    serve(() => new Promise<Response>((resolve) => gates.push(resolve)));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { result } = renderHook(() => useOverviewStats({ enabled: true }));
    await waitFor(() => expect(gates).toHaveLength(1));
    act(() => result.current.setPeriod("month"));
    await waitFor(() => expect(gates).toHaveLength(2));
    await act(async () => gates[1](jsonResponse(200, stats({ sessions: 2 }))));
    await act(async () => gates[0](jsonResponse(200, stats({ sessions: 1 }))));
    expect(result.current.data?.sessions).toBe(2);
    expect(result.current.isLoading).toBe(false);

    let refreshed: Promise<void> = Promise.resolve();
    act(() => {
      refreshed = result.current.refresh();
    });
    await waitFor(() => expect(gates).toHaveLength(3));
    await act(async () => {
      gates[2](jsonResponse(500, {}, "Server Error"));
      await refreshed;
    });
    expect(result.current).toMatchObject({ hasError: true, isLoading: false, data: { sessions: 2 } });
    expect(warn).toHaveBeenCalledWith("Overview load failed", expect.anything());
  });
});

describe("useOverviewCountUp", () => {
  it("shows the first value at once and glides to a new one over 700 ms", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    vi.stubGlobal("matchMedia", () => ({ matches: false }));
    const { result, rerender } = renderHook(({ target }) => useOverviewCountUp(target), { initialProps: { target: 100 } });
    expect(result.current).toBe(100);
    rerender({ target: 200 });
    act(() => void vi.advanceTimersByTime(350));
    expect(result.current).toBeGreaterThan(150);
    expect(result.current).toBeLessThan(200);
    act(() => void vi.advanceTimersByTime(400));
    expect(result.current).toBe(200);
    expect(glide(100, 200, 350, 700)).toBeCloseTo(187.5);
  });

  it("jumps to every value under reduced motion", () => {
    vi.stubGlobal("matchMedia", () => ({ matches: true }));
    const { result, rerender } = renderHook(({ target }) => useOverviewCountUp(target), { initialProps: { target: 3 } });
    rerender({ target: 9 });
    expect(result.current).toBe(9);
  });
});

// Generous ceilings: the first render of a file also loads its modules, slow on a busy machine.
describe("OverviewPanel", { timeout: 20_000 }, () => {
  function renderPanel(language = "en") {
    vi.stubGlobal("matchMedia", () => ({ matches: true }));
    return render(
      <I18nextProvider i18n={createTestI18n(language)}>
        <OverviewPanel />
      </I18nextProvider>,
    );
  }

  it("draws the figures, the chart, the streak and the milestones", async () => {
    serve(() => jsonResponse(200, stats()));
    const { container } = renderPanel();
    await screen.findByText("Key numbers");
    expect(container.querySelector("[data-saved]")?.textContent).toBe("2hr5min");
    expect(screen.getByText("~0.3 workdays")).toBeTruthy();
    expect(container.querySelector('[data-kpi="chars"] .ov-kpi-value')?.textContent).toBe("12,345");
    expect(container.querySelector('[data-kpi="speed"] .ov-kpi-value')?.textContent).toBe("180 chars/min");
    expect(container.querySelector('[data-kpi="sessions"] .ov-kpi-value')?.textContent).toBe("1,200");
    // 10 minutes the week before, 15 this week.
    expect(container.querySelector("[data-week-change]")?.textContent).toBe("+50% vs last week");
    const bars = [...container.querySelectorAll<HTMLElement>(".ov-bar")];
    expect(bars.map((b) => b.style.height)).toEqual([...Array(6).fill("0%"), "100%", ...Array(5).fill("0%"), "50%", "100%"]);
    expect(bars[13].hasAttribute("data-today")).toBe(true);
    expect([...container.querySelectorAll(".ov-dot")].map((d) => d.hasAttribute("data-filled"))).toEqual([
      false, false, false, false, false, true, true,
    ]);
    expect(screen.getByText("1 / 3 unlocked")).toBeTruthy();
    expect(screen.getByText("12,345 / 50,000")).toBeTruthy();
    expect(container.querySelector<HTMLElement>('[data-milestone="chars-50k"] .ov-progress span')?.style.width).toBe("25%");
    expect(container.querySelector('[data-milestone="streak-30"] .ov-progress')).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).parentElement?.textContent).toContain("2-day dictation streak");
    expect(screen.getByRole("button", { name: "All time" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("with nothing dictated: 0 hr 0 min, no saved-time line, no change line, empty dots", async () => {
    serve(() =>
      jsonResponse(200, stats({ savedMinutes: 0, dailyMinutes: Array(14).fill(0), streak: { current: 0, best: 0 } })),
    );
    const { container } = renderPanel();
    await screen.findByText("Key numbers");
    expect(container.querySelector("[data-saved]")?.textContent).toBe("0hr0min");
    expect(screen.queryByText(/Time saved/)).toBeNull();
    expect(container.querySelector("[data-week-change]")).toBeNull();
    expect(container.querySelectorAll(".ov-dot[data-filled]")).toHaveLength(0);
    expect(screen.getByRole("heading", { level: 1 }).parentElement?.textContent).not.toContain("streak");
  });

  it("a failure before any data shows the alert; the next context change loads again", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const network = serve((request) =>
      request.headers["x-active-context"] ? jsonResponse(200, stats()) : jsonResponse(500, {}, "Server Error"),
    );
    renderPanel("zh-TW");
    expect((await screen.findByRole("alert")).textContent).toBe("無法載入總覽資料，請稍後再試。");
    act(() => setActiveContext("org-2"));
    await screen.findByRole("button", { name: "全部", pressed: true });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "本週" }));
    await waitFor(() => expect(network.seen.map(periodOf)).toEqual(["all", "all", "week"]));
  });
});
