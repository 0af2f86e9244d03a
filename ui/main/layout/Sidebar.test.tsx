import { fireEvent, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { createTestI18n } from "../../test/pageI18n";
import { guardView, isSingleColumn, isStackedLayout, teamEntryMode, type MainView, type TeamEntryMode } from "./navigation";
import { Sidebar } from "./Sidebar";

function renderSidebar(view: MainView, teamMode: TeamEntryMode) {
  const onSelectView = vi.fn();
  const invokeFn = vi.fn(() => Promise.resolve(null));
  render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <Sidebar view={view} onSelectView={onSelectView} teamMode={teamMode} invokeFn={invokeFn} />
    </I18nextProvider>,
  );
  const nav = screen.getByRole("navigation", { name: "Primary navigation" });
  return { nav, onSelectView, invokeFn };
}

describe("teamEntryMode", () => {
  it.each([
    [{ mode: "team", role: "owner" }, "in-app"],
    [{ mode: "team", role: "admin" }, "hidden"],
    [{ mode: "team", role: "member" }, "hidden"],
    [{ mode: "personal", role: "owner" }, "external"],
    [undefined, "external"],
  ] as const)("%j gives %s", (context, mode) => {
    expect(teamEntryMode(context)).toBe(mode);
  });

  it.each([
    ["team", "in-app", "team"],
    ["team", "hidden", "settings"],
    ["team", "external", "settings"],
    ["history", "hidden", "history"],
  ] as const)("view %s with team entry %s stays at %s", (view, mode, expected) => {
    expect(guardView(view, mode)).toBe(expected);
  });
});

describe("Sidebar", () => {
  it("lists the entries in order with their hints and marks the current one", () => {
    const { nav } = renderSidebar("history", "in-app");
    const buttons = within(nav).getAllByRole("button");
    expect(buttons.map((button) => button.querySelector(".vumo-side-nav-label")?.textContent)).toEqual([
      "Overview",
      "Settings",
      "History",
      "Dictionary",
      "Profiles",
      "Referral rewards",
      "Team",
    ]);
    expect(buttons[2].getAttribute("aria-current")).toBe("page");
    expect(buttons.filter((button) => button.hasAttribute("aria-current"))).toHaveLength(1);
    expect(buttons[4].textContent).toContain("Per-app dictionaries, language, and paste behavior");
  });

  it.each([
    ["Overview", "How much time your voice saves"],
    ["Profiles", "Per-app dictionaries, language, and paste behavior"],
    ["Team", "Members and seats"],
  ])("names the %s entry by its label alone and describes it by its hint", (name, hint) => {
    const { nav } = renderSidebar("overview", "in-app");
    expect(within(nav).getByRole("button", { name, description: hint })).toBeTruthy();
  });

  it("leaves the team entry out for a member of a team", () => {
    const { nav } = renderSidebar("overview", "hidden");
    expect(within(nav).queryByText("Team")).toBeNull();
  });

  it("selects the team view for an owner", () => {
    const { nav, onSelectView, invokeFn } = renderSidebar("team", "in-app");
    const team = within(nav).getByText("Team").closest("button")!;
    expect(team.getAttribute("aria-current")).toBe("page");
    fireEvent.click(team);
    expect(onSelectView).toHaveBeenCalledWith("team");
    expect(invokeFn).not.toHaveBeenCalled();
  });

  it("opens the team plans page outside a team without changing the view", () => {
    const { nav, onSelectView, invokeFn } = renderSidebar("team", "external");
    const team = within(nav).getByText("Team").closest("button")!;
    expect(team.hasAttribute("aria-current")).toBe(false);
    fireEvent.click(team);
    expect(onSelectView).not.toHaveBeenCalled();
    expect(invokeFn).toHaveBeenCalledWith("open_external_url", { url: expect.stringMatching(/\/pricing#team$/) });
  });
});

describe("narrow windows", () => {
  it.each([
    [699, true, true],
    [700, false, true],
    [880, false, true],
    [881, false, false],
    [1200, false, false],
  ])("at %d px: stacked dictionary %s, one column %s", (width, stacked, oneColumn) => {
    expect(isStackedLayout(width)).toBe(stacked);
    expect(isSingleColumn(width)).toBe(oneColumn);
  });
});
