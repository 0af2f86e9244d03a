import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createTestI18n } from "../../../test/pageI18n";
import { ReferralPanel } from "./ReferralPanel";
import { referralShareUrl, useReferral, type ReferralRecord } from "./referralApi";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function renderPanel(record: ReferralRecord | Error) {
  vi.stubGlobal("matchMedia", () => ({ matches: true }));
  const invokeFn = vi.fn(() => Promise.resolve(null as unknown));
  render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <ReferralPanel fetchFn={() => (record instanceof Error ? Promise.reject(record) : Promise.resolve(record))} invokeFn={invokeFn} />
    </I18nextProvider>,
  );
  return invokeFn;
}

describe("referral", () => {
  it.each([
    ["a b&c", "https://vumo.app", "https://vumo.app/?ref=a%20b%26c"],
    ["abc", null, "https://svc/share/abc"],
  ])("share link of %j with origin %s", (code, origin, url) => {
    expect(referralShareUrl(code, "https://svc/share/abc", origin)).toBe(url);
  });
  it("without origin or service link the link is relative", () => {
    expect(referralShareUrl("x y", null, null)).toBe("/?ref=x%20y");
  });

  it.each([
    ["switched off", { enabled: false, code: "ABC" }],
    ["no code", { enabled: true, code: "" }],
    ["failed load", new Error("offline")],
  ])("%s shows the note", async (_name, record) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    renderPanel(record as ReferralRecord | Error);
    await screen.findByText("Referral rewards aren't available yet.");
  });

  it("shows the link and the counts: referred grouped, earned without separators, absent counts as 0", async () => {
    const invokeFn = renderPanel({ enabled: true, code: "R2D2", referredCount: 1500, totalEarnedTwd: 1500 });
    const link = (await screen.findByDisplayValue(/\?ref=R2D2$/)) as HTMLInputElement;
    expect(link.value).toBe("http://localhost:5426/?ref=R2D2");
    const values = [...document.querySelectorAll(".vumo-stat-card-value")].map((e) => e.textContent);
    expect(values).toEqual(["1,500", "0", "NT$ 1500"]);
    fireEvent.click(screen.getByText("How it works & FAQ →"));
    expect(invokeFn).toHaveBeenCalledWith("open_external_url", { url: "http://localhost:5426/referral" });
  });

  it("shows the address of a page the browser did not open, and clears it on the next try", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const invokeFn = renderPanel({ enabled: true, code: "R2D2" });
    invokeFn.mockRejectedValueOnce("Failed to open URL: http://localhost:5426/referral");
    fireEvent.click(await screen.findByText("How it works & FAQ →"));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Couldn't open your browser. Open this address in one: http://localhost:5426/referral",
    );
    expect(warn).toHaveBeenCalledWith("referral: failed to open the public referral page", expect.anything());
    fireEvent.click(screen.getByText("How it works & FAQ →"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("useReferral applies only the latest request", async () => {
    const answers: Array<(r: ReferralRecord) => void> = [];
    const fetchFn = () => new Promise<ReferralRecord>((resolve) => answers.push(resolve));
    const { result } = renderHook(() => useReferral({ enabled: true, fetchFn }));
    expect(result.current.loading).toBe(true);
    act(() => void result.current.refresh());
    await act(async () => answers[1]({ enabled: true, code: "NEW" }));
    await act(async () => answers[0]({ enabled: true, code: "OLD" }));
    await waitFor(() => expect(result.current).toMatchObject({ loading: false, referral: { code: "NEW" } }));
  });
});
