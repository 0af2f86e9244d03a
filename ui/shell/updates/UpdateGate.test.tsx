import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTestI18n } from "../../test/pageI18n";
import { apiClient } from "../api/instances";
import { installFakeUpdaterService, jsonAnswer, policyAnswer, uninstallFakeUpdaterService, type FakeUpdaterService } from "./testSupport";
import { UPDATER_ATTEMPT_KEY } from "./updaterAttempt";
import { UpdateGate } from "./UpdateGate";
import { useDesktopVersionGate } from "./useDesktopVersionGate";
import { DESKTOP_VERSION_POLICY_KEY, policyLifetimeMs, type DesktopVersionPolicy } from "./versionPolicy";

const NOW = new Date("2026-12-16T10:00:00.000Z");
let service: FakeUpdaterService;
let fetchFn: ReturnType<typeof vi.fn>;

function Gate() {
  const gate = useDesktopVersionGate({ fetchFn: fetchFn as never });
  return gate.canContinue ? <div data-testid="app" /> : <UpdateGate gate={gate} />;
}

function renderGate() {
  return render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <Gate />
    </I18nextProvider>,
  );
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const policyCalls = () => fetchFn.mock.calls.length;
const dialog = () => screen.queryByRole("alertdialog");
const statusText = () => dialog()?.querySelector(".ug-status")?.textContent ?? null;

function cachePolicy(overrides: Record<string, unknown> = {}) {
  const policy = { ...policyAnswer(), receivedAt: new Date().toISOString(), clientVersion: "1.3.3", ...overrides };
  localStorage.setItem(DESKTOP_VERSION_POLICY_KEY, JSON.stringify(policy));
  return policy as unknown as DesktopVersionPolicy;
}

const blockAnswer = policyAnswer({
  decision: "block",
  title: "Update required",
  message: "This version of VUMO Razuv is no longer supported. Please update to continue.",
  minimumSupportedVersion: "1.3.4",
  latestVersion: "1.3.5",
  recommendedVersion: "1.3.5",
  releaseNotes: "- Faster start\n* Fewer crashes\n\nBetter paste",
  autoUpdateAvailable: true,
});

function pendingInstall() {
  const control = {} as { send: (event: string, data?: Record<string, unknown>) => void; finish: (error?: string) => void };
  service.install = (send) =>
    new Promise<void>((resolve, reject) => {
      control.send = send;
      control.finish = (error) => (error ? reject(error) : resolve());
    });
  return control;
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  window.location.hash = "";
  service = installFakeUpdaterService("1.3.3");
  fetchFn = vi.fn(async () => jsonAnswer(200, policyAnswer()));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  uninstallFakeUpdaterService();
});

describe("the desktop version gate", () => {
  it("shows the application at once and replaces it when the first answer blocks", async () => {
    fetchFn.mockResolvedValue(jsonAnswer(200, blockAnswer));
    renderGate();
    expect(screen.getByTestId("app")).toBeTruthy();
    expect(policyCalls()).toBe(0);
    await advance(0);
    expect(policyCalls()).toBe(1);

    const screenEl = screen.getByRole("alertdialog", { name: "Update required" });
    expect(screenEl.classList.contains("update-gate")).toBe(true);
    expect(screenEl.querySelector(".ug-lead")?.textContent).toBe(
      "This version of VUMO Razuv is no longer supported. Please update to continue.",
    );
    const rows = [...screenEl.querySelectorAll(".ug-row")].map((row) => [
      row.querySelector(".k")?.textContent,
      row.querySelector(".v")?.textContent,
      row.querySelector(".v")?.className,
    ]);
    expect(rows).toEqual([
      ["Current version", "v1.3.3", "v"],
      ["Minimum required version", "v1.3.4", "v req"],
      ["Latest version", "v1.3.5", "v"],
    ]);
    const notes = screenEl.querySelector(".ug-notes")!;
    expect(notes.querySelector(".nt")?.textContent).toBe("Release notes · v1.3.5");
    expect([...notes.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "Faster start",
      "Fewer crashes",
      "Better paste",
    ]);
    expect(statusText()).toBe("");
    expect(within(screenEl).getByRole("button", { name: "Update now" }).className).toBe("btn btn-primary btn-block");
    expect(JSON.parse(localStorage.getItem(DESKTOP_VERSION_POLICY_KEY)!)).toMatchObject({ decision: "block" });
  });

  it("falls back to its own texts when the policy has none, and hides rows without versions", async () => {
    cachePolicy({ decision: "block", title: "", message: "" });
    renderGate();
    const screenEl = screen.getByRole("alertdialog", { name: "Update required" });
    expect(screenEl.querySelector(".ug-lead")?.textContent).toBe(
      "A newer desktop version is required to keep using VUMO Razuv.",
    );
    expect(screenEl.querySelectorAll(".ug-row")).toHaveLength(1);
    expect(screenEl.querySelector(".ug-notes")).toBeNull();
  });

  it("blocks from a fresh cache without asking, and asks at once when the cache is stale", async () => {
    const cached = cachePolicy({ decision: "block", title: "Cached block" });
    const view = renderGate();
    expect(screen.getByRole("alertdialog", { name: "Cached block" })).toBeTruthy();
    await advance(0);
    expect(policyCalls()).toBe(0);
    view.unmount();

    vi.setSystemTime(NOW.getTime() + Math.ceil(policyLifetimeMs(cached)));
    renderGate();
    await advance(0);
    expect(policyCalls()).toBe(1);
    expect(screen.getByTestId("app")).toBeTruthy();
  });

  it("keeps the application usable without network or cache, and tries again every 60 s", async () => {
    fetchFn.mockRejectedValue(new TypeError("Failed to fetch"));
    renderGate();
    await advance(0);
    expect(screen.getByTestId("app")).toBeTruthy();
    expect(policyCalls()).toBe(1);
    await advance(59_999);
    expect(policyCalls()).toBe(1);
    await advance(1);
    expect(policyCalls()).toBe(2);
    fetchFn.mockResolvedValue(jsonAnswer(200, blockAnswer));
    await advance(60_000);
    expect(policyCalls()).toBe(3);
    expect(dialog()).toBeTruthy();
    await advance(120_000);
    expect(policyCalls()).toBe(3);
  });

  it("keeps a cached policy in force when the request fails, with the failure's message", async () => {
    const cached = cachePolicy({ decision: "block", message: "Cached message" });
    vi.setSystemTime(NOW.getTime() + Math.ceil(policyLifetimeMs(cached)));
    fetchFn.mockResolvedValue(jsonAnswer(500, {}, "Internal Server Error"));
    renderGate();
    await advance(0);
    expect(policyCalls()).toBe(1);
    expect(statusText()).toBe("Version policy request failed: 500 Internal Server Error");
    await advance(60_000);
    expect(policyCalls()).toBe(1);
  });

  it("refreshes on focus and visibility only while usable, and only a stale policy", async () => {
    const cached = cachePolicy({ decision: "warn" });
    renderGate();
    await advance(0);
    act(() => void window.dispatchEvent(new Event("focus")));
    await advance(0);
    expect(policyCalls()).toBe(0);

    vi.setSystemTime(NOW.getTime() + Math.ceil(policyLifetimeMs(cached)));
    fetchFn.mockResolvedValue(jsonAnswer(200, blockAnswer));
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await advance(0);
    expect(policyCalls()).toBe(1);
    expect(dialog()).toBeTruthy();

    // Blocked now: coming back to the window asks nothing, however old the answer.
    vi.setSystemTime(NOW.getTime() + 10 * 3_600_000);
    act(() => void window.dispatchEvent(new Event("focus")));
    await advance(0);
    expect(policyCalls()).toBe(1);
  });

  it("checks again every 6 hours", async () => {
    cachePolicy();
    renderGate();
    await advance(0);
    expect(policyCalls()).toBe(0);
    await advance(21_600_000);
    expect(policyCalls()).toBe(1);
  });

  it("never asks from an auxiliary window", async () => {
    window.location.hash = "#recording-overlay";
    renderGate();
    await advance(21_600_000);
    expect(policyCalls()).toBe(0);
  });

  it("blocks at once on a 426 from any signed-in request, and again after a restart within its lifetime", async () => {
    const payload = {
      code: "desktop_update_required",
      minimumSupportedVersion: "1.3.4",
      title: "Please update VUMO Razuv",
      message: "This build is too old.",
      latestVersion: "1.3.4",
    };
    vi.stubGlobal("fetch", vi.fn(async () => jsonAnswer(426, payload, "Upgrade Required")));
    const view = renderGate();
    await advance(0);
    expect(screen.getByTestId("app")).toBeTruthy();
    await act(async () => {
      await apiClient.request("/api/v1/auth/me").catch(() => undefined);
    });
    const screenEl = screen.getByRole("alertdialog", { name: "Please update VUMO Razuv" });
    expect(screenEl.querySelector(".ug-lead")?.textContent).toBe("This build is too old.");
    // The gate's message is the lead text already, so the status line stays empty.
    expect(statusText()).toBe("");
    view.unmount();

    const calls = policyCalls();
    vi.setSystemTime(NOW.getTime() + 200_000);
    const again = renderGate();
    expect(screen.getByRole("alertdialog", { name: "Please update VUMO Razuv" })).toBeTruthy();
    await advance(0);
    expect(policyCalls()).toBe(calls);
    again.unmount();

    vi.setSystemTime(NOW.getTime() + 331_000);
    renderGate();
    await advance(0);
    expect(policyCalls()).toBe(calls + 1);
  });
});

describe("updating from the gate", () => {
  beforeEach(() => {
    cachePolicy({ ...blockAnswer, releaseNotes: null });
  });

  it("says so when there is nothing to install, or the check failed", async () => {
    renderGate();
    service.checkAnswer = null;
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await advance(0);
    expect(statusText()).toBe("No update artifact is currently available.");
    expect(service.commands()).not.toContain("plugin:updater|download_and_install");

    service.checkAnswer = { reject: "Update check failed: timed out" };
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await advance(0);
    expect(statusText()).toBe("Update check failed: timed out");
  });

  it("downloads with progress, then offers the restart", async () => {
    renderGate();
    service.checkAnswer = { version: "1.3.5" };
    const download = pendingInstall();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await advance(0);
    const screenEl = dialog()!;
    expect(screenEl.classList.contains("downloading")).toBe(true);
    expect(statusText()).toBe("Downloading update...");
    expect((within(screenEl).getByRole("button") as HTMLButtonElement).disabled).toBe(true);
    const bar = () => (screenEl.querySelector(".ug-prog > div") as HTMLElement).style.width;
    expect(bar()).toBe("0%");
    download.send("Started", { contentLength: 300 });
    download.send("Progress", { chunkLength: 100 });
    expect(bar()).toBe("33%");
    download.send("Progress", { chunkLength: 101 });
    expect(bar()).toBe("67%");
    download.send("Finished");
    await act(async () => download.finish());

    const done = screen.getByRole("alertdialog", { name: "Restart to finish updating" });
    expect(done.querySelector(".ug-lead")?.textContent).toBe(
      "Update v1.3.5 finished installing. Restart VUMO Razuv to apply it.",
    );
    expect(statusText()).toBe("");
    fireEvent.click(within(done).getByRole("button", { name: "Restart now" }));
    await advance(0);
    expect(service.commands()).toContain("plugin:process|restart");
  });

  it("returns to the block with the failure, now and after a restart", async () => {
    const view = renderGate();
    service.checkAnswer = { version: "1.3.5" };
    service.install = async () => Promise.reject("The update signature does not match the package");
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await advance(0);
    expect(screen.getByRole("button", { name: "Update now" })).toBeTruthy();
    expect(statusText()).toBe("Last update attempt failed: The update signature does not match the package");
    view.unmount();

    renderGate();
    expect(statusText()).toBe("Last update attempt failed: The update signature does not match the package");
  });

  it("asks for the restart while a newer version waits installed, and never for the version running", () => {
    const attempt = (version: string) =>
      localStorage.setItem(UPDATER_ATTEMPT_KEY, JSON.stringify({ version, phase: "installed", message: null, updatedAt: NOW.toISOString() }));
    attempt("1.3.5");
    const view = renderGate();
    expect(screen.getByRole("alertdialog", { name: "Restart to finish updating" })).toBeTruthy();
    view.unmount();

    // That update is what runs now: a later block must offer a new update, not a restart.
    attempt("1.3.3");
    renderGate();
    expect(screen.getByRole("alertdialog", { name: "Update required" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update now" })).toBeTruthy();
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBeNull();
  });

  it("drops a cached block that the previous version fetched", async () => {
    cachePolicy({ ...blockAnswer, clientVersion: "1.3.2" });
    renderGate();
    expect(screen.getByTestId("app")).toBeTruthy();
    await advance(0);
    expect(policyCalls()).toBe(1);
  });
});
