import { act, fireEvent, render } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTestI18n } from "../../test/pageI18n";
import { installFakeUpdaterService, uninstallFakeUpdaterService, type FakeUpdaterService } from "./testSupport";
import { UPDATER_ATTEMPT_KEY, readUpdaterAttempt } from "./updaterAttempt";
import { UpdatePill } from "./UpdatePill";
import { useAppUpdater, type AppUpdater } from "./useAppUpdater";

let service: FakeUpdaterService;
let latest: AppUpdater;

function Host({ currentVersion = "1.3.3", latestVersion }: { currentVersion?: string; latestVersion: string | null }) {
  const updater = useAppUpdater({ autoCheck: false });
  latest = updater;
  return <UpdatePill currentVersion={currentVersion} latestVersion={latestVersion} updater={updater} />;
}

// The sidebar's way: without a version from the policy the pill shows the offer's.
function OfferHost() {
  const updater = useAppUpdater({ autoCheck: false });
  latest = updater;
  return <UpdatePill currentVersion="1.3.3" latestVersion={updater.updateInfo?.version ?? null} updater={updater} />;
}

function renderPill(latestVersion: string | null, currentVersion = "1.3.3") {
  render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <Host currentVersion={currentVersion} latestVersion={latestVersion} />
    </I18nextProvider>,
  );
  return document.querySelector("button.update-pill") as HTMLButtonElement;
}

const flush = () => act(async () => undefined);

// A download the test finishes by hand.
function pendingInstall() {
  let finish!: (error?: string) => void;
  let send!: (event: string, data?: Record<string, unknown>) => void;
  service.install = (s) =>
    new Promise<void>((resolve, reject) => {
      send = s;
      finish = (error) => (error ? reject(error) : resolve());
    });
  return {
    send: (event: string, data?: Record<string, unknown>) => send(event, data),
    finish: async (error?: string) => {
      await act(async () => finish(error));
    },
  };
}

beforeEach(() => {
  localStorage.clear();
  service = installFakeUpdaterService("1.3.3");
});
afterEach(() => {
  uninstallFakeUpdaterService();
  vi.restoreAllMocks();
});

describe("UpdatePill", () => {
  it.each([
    [null, "1.3.3", true],
    ["1.3.3", "1.3.3", true],
    // Versions compare without their "v" and by number.
    ["v1.3.3", "1.3.3", true],
    ["1.3.2", "1.3.3", true],
    ["1.3.10", "1.3.9", false],
    ["1.3.4", "1.3.3", false],
  ])("latest %s with current %s is hidden: %s", (latestVersion, currentVersion, hidden) => {
    const pill = renderPill(latestVersion, currentVersion);
    expect(pill.classList.contains("hidden")).toBe(hidden);
    expect(pill.classList.contains("update-pill")).toBe(true);
  });

  it("offers a cancel beside the pill while downloading; a cancelled download is offered again", async () => {
    service.checkAnswer = { version: "1.3.4" };
    const download = pendingInstall();
    service.onCancel = () => void download.finish("Download cancelled");
    const pill = renderPill("1.3.4");
    const cancelButton = () => document.querySelector<HTMLButtonElement>("button.update-pill-cancel");
    expect(cancelButton()).toBeNull();
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("downloading");
    expect(cancelButton()?.getAttribute("aria-label")).toBe("Cancel download");
    download.send("Started", { contentLength: 512 * 1024 * 1024 });
    fireEvent.click(cancelButton()!);
    await flush();
    expect(service.calls.find((c) => c.cmd === "plugin:updater|cancel")?.args).toEqual({ rid: 1 });
    expect(latest.status).toBe("available");
    expect(latest.error).toBeNull();
    expect(latest.progress).toBeNull();
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBeNull();
    expect(cancelButton()).toBeNull();
    expect(document.querySelector(".update-pill .up-title")?.textContent).toBe("Update available");

    // A download that fails on its own is still a failure.
    const failing = pendingInstall();
    fireEvent.click(document.querySelector("button.update-pill")!);
    await flush();
    await failing.finish("Download failed: the transfer stayed below 1024 bytes a second for 30.0 s");
    expect(latest.status).toBe("error");
    expect(readUpdaterAttempt()?.phase).toBe("error");
  });

  it("stops offering the cancel once the package is in, and a refused cancel leaves a failure a failure", async () => {
    service.checkAnswer = { version: "1.3.4" };
    const cancelButton = () => document.querySelector<HTMLButtonElement>("button.update-pill-cancel");
    const title = () => document.querySelector(".update-pill .up-title")?.textContent;
    const pill = renderPill("1.3.4");

    let download = pendingInstall();
    fireEvent.click(pill);
    await flush();
    download.send("Started", { contentLength: 1000 });
    expect(cancelButton()).not.toBeNull();
    download.send("Finished");
    expect(cancelButton()).toBeNull();
    expect(title()).toBe("Downloading update…");
    await download.finish();
    expect(title()).toBe("Restart to apply");

    // The service took the package for the installation just before the click and says no: the
    // installation's own failure is then shown as one, not taken for the cancel.
    service.checkAnswer = { version: "1.3.5" };
    await act(async () => void (await latest.checkForUpdates()));
    download = pendingInstall();
    service.cancelAnswer = false;
    fireEvent.click(pill);
    await flush();
    fireEvent.click(cancelButton()!);
    await flush();
    download.send("Finished");
    await download.finish("Could not install the update: No space left on device");
    expect(latest.status).toBe("error");
    expect(latest.error).toBe("Could not install the update: No space left on device");
    expect(readUpdaterAttempt()).toMatchObject({ version: "1.3.5", phase: "error" });
  });

  // The service's events in the order they reach the page: the download's end and the cancel's
  // answer. Only a yes makes the end a cancel; a failure that comes first stays a failure.
  it.each([
    ["the failure, then a no", ["end", "answer"], false, "Download failed: the server answered HTTP 503", "error"],
    ["the cancel's end, then a yes", ["end", "answer"], true, "Download cancelled", "available"],
    ["a yes, then the cancel's end", ["answer", "end"], true, "Download cancelled", "available"],
    ["a no, then the failure", ["answer", "end"], false, "Download failed: the server answered HTTP 503", "error"],
  ] as const)("a cancel's outcome after %s", async (_, order, yes, ending, outcome) => {
    service.checkAnswer = { version: "1.3.4" };
    let answer!: (yes: boolean) => void;
    service.cancelAnswer = new Promise<boolean>((resolve) => (answer = resolve));
    const download = pendingInstall();
    const pill = renderPill("1.3.4");
    fireEvent.click(pill);
    await flush();
    download.send("Started", { contentLength: 1000 });
    fireEvent.click(document.querySelector<HTMLButtonElement>("button.update-pill-cancel")!);
    await flush();
    for (const step of order) {
      if (step === "end") await download.finish(ending);
      else await act(async () => answer(yes));
      // Until the answer has come the download is not taken for ended either way.
      if (step === "end" && order[1] === "answer") expect(latest.status).toBe("downloading");
    }
    await flush();
    expect(latest.status).toBe(outcome);
    if (outcome === "error") {
      expect(latest.error).toBe(ending);
      expect(readUpdaterAttempt()).toMatchObject({ version: "1.3.4", phase: "error", message: ending });
    } else {
      expect(latest.error).toBeNull();
      expect(readUpdaterAttempt()).toBeNull();
      expect(document.querySelector(".update-pill .up-title")?.textContent).toBe("Update available");
    }
  });

  it("offers the update with its versions as its name, then downloads and asks for the restart", async () => {
    service.checkAnswer = { version: "1.3.4" };
    const pill = renderPill("v1.3.4");
    expect(pill.getAttribute("aria-label")).toBe("Update available v1.3.3 → v1.3.4");
    expect(pill.querySelector(".up-title")?.textContent).toBe("Update available");
    expect(pill.querySelector(".up-sub .up-ver")?.textContent).toBe("v1.3.3 → v1.3.4");

    const download = pendingInstall();
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("downloading");
    expect(pill.classList.contains("downloading")).toBe(true);
    expect(pill.querySelector(".up-title")?.textContent).toBe("Downloading update…");
    expect(readUpdaterAttempt()).toMatchObject({ version: "1.3.4", phase: "downloading", message: null });

    // Clicks while busy do nothing.
    fireEvent.click(pill);
    await flush();
    expect(service.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);

    download.send("Started", { contentLength: 1000 });
    download.send("Progress", { chunkLength: 400 });
    download.send("Progress", { chunkLength: 100 });
    expect(latest.progress).toEqual({ downloaded: 500, total: 1000 });
    download.send("Finished");
    expect(latest.progress).toBeNull();
    expect(latest.status).toBe("downloading");
    await download.finish();
    expect(latest.status).toBe("ready");
    expect(pill.getAttribute("aria-label")).toBe("Restart to apply v1.3.3 → v1.3.4");
    expect(readUpdaterAttempt()).toMatchObject({ version: "1.3.4", phase: "installed", message: null });

    fireEvent.click(pill);
    await flush();
    expect(service.commands()).toContain("plugin:process|restart");
  });

  it("checks first when nothing was found yet, and installs nothing when the check finds nothing", async () => {
    service.checkAnswer = null;
    const pill = renderPill("1.3.4");
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("idle");
    expect(service.commands()).not.toContain("plugin:updater|download_and_install");
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBeNull();
  });

  it("forgets an earlier offer when a later check finds nothing", async () => {
    service.checkAnswer = { version: "1.3.4" };
    render(
      <I18nextProvider i18n={createTestI18n("en")}>
        <OfferHost />
      </I18nextProvider>,
    );
    const pill = document.querySelector("button.update-pill") as HTMLButtonElement;
    await act(async () => void (await latest.checkForUpdates()));
    expect(latest.status).toBe("available");
    expect(latest.updateInfo).toEqual({ version: "1.3.4", body: null });
    expect(pill.classList.contains("hidden")).toBe(false);

    service.checkAnswer = null;
    await act(async () => void (await latest.checkForUpdates()));
    expect(latest.status).toBe("idle");
    expect(latest.updateInfo).toBeNull();
    await act(async () => latest.downloadAndInstall());
    expect(service.commands()).not.toContain("plugin:updater|download_and_install");
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBeNull();
    expect(pill.classList.contains("hidden")).toBe(true);
  });

  it("after a failed check shows the offer again, and a click checks anew", async () => {
    service.checkAnswer = { reject: "Update check failed: could not resolve host" };
    const pill = renderPill("1.3.4");
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("error");
    expect(latest.error).toBe("Update check failed: could not resolve host");
    expect(pill.querySelector(".up-title")?.textContent).toBe("Update available");

    service.checkAnswer = { version: "1.3.4" };
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("ready");
  });

  it("keeps a failed download's message in the stored attempt, with the service's text or a fallback", async () => {
    service.checkAnswer = { version: "1.3.4" };
    const pill = renderPill("1.3.4");
    service.install = async () => Promise.reject("The update signature does not match the package");
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("error");
    expect(latest.error).toBe("The update signature does not match the package");
    expect(readUpdaterAttempt()).toMatchObject({
      version: "1.3.4",
      phase: "error",
      message: "The update signature does not match the package",
    });

    service.install = async () => Promise.reject("");
    fireEvent.click(pill);
    await flush();
    expect(latest.error).toBe("Download failed");
  });

  it("reports progress without a total when the service gives no length", async () => {
    service.checkAnswer = { version: "1.3.4" };
    const pill = renderPill("1.3.4");
    const download = pendingInstall();
    fireEvent.click(pill);
    await flush();
    expect(latest.progress).toEqual({ downloaded: 0, total: null });
    download.send("Started", {});
    download.send("Progress", { chunkLength: 10 });
    expect(latest.progress).toEqual({ downloaded: 10, total: null });
    await download.finish();
  });

  it("logs a failed restart and becomes clickable again", async () => {
    service.checkAnswer = { version: "1.3.4" };
    const pill = renderPill("1.3.4");
    fireEvent.click(pill);
    await flush();
    expect(latest.status).toBe("ready");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    service.restartAnswer = Promise.reject("exec failed");
    service.restartAnswer.catch(() => undefined);
    fireEvent.click(pill);
    await flush();
    expect(errors).toHaveBeenCalledWith("[update-pill] app relaunch failed", "exec failed");
    fireEvent.click(pill);
    await flush();
    expect(service.commands().filter((c) => c === "plugin:process|restart")).toHaveLength(2);
  });
});

describe("the stored attempt", () => {
  const store = (value: unknown) => localStorage.setItem(UPDATER_ATTEMPT_KEY, JSON.stringify(value));

  it.each([
    [{ version: "1.3.4", phase: "error", message: "x" }, null],
    [{ version: "", phase: "error", message: "x", updatedAt: "t" }, null],
    [{ version: "1.3.4", phase: "error", message: "x", updatedAt: "t" }, { version: "1.3.4", phase: "error", message: "x", updatedAt: "t" }],
  ])("%j reads as %j", (value, expected) => {
    store(value);
    expect(readUpdaterAttempt()).toEqual(expected);
  });

  it("leaves an unparsable value in storage", () => {
    localStorage.setItem(UPDATER_ATTEMPT_KEY, "{");
    renderPill("1.3.4");
    expect(latest.persistedAttempt).toBeNull();
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBe("{");
  });

  it("clears an attempt for the version now running when the hook starts, and keeps others", () => {
    store({ version: "1.3.3", phase: "installed", message: null, updatedAt: "t" });
    renderPill("1.3.4");
    expect(latest.persistedAttempt).toBeNull();
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBeNull();

    store({ version: "1.3.4", phase: "error", message: "m", updatedAt: "t" });
    renderPill("1.3.4");
    expect(latest.persistedAttempt).toMatchObject({ version: "1.3.4", phase: "error" });
    act(() => latest.dismissPersistedAttempt());
    expect(latest.persistedAttempt).toBeNull();
    expect(localStorage.getItem(UPDATER_ATTEMPT_KEY)).toBeNull();
  });
});
