import { fireEvent, render, screen, within } from "@testing-library/react";
import type { ComponentType } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../../shell/bridge";
import { buildSettings } from "../../shell/buildSettings";
import { createTestI18n } from "../../test/pageI18n";
import type { MainPanelProps } from "../panels";
import { PanelLoading } from "../panels/PanelLoading";
import type { MainView } from "./navigation";
import { MainLayout } from "./MainLayout";

const views: MainView[] = ["overview", "settings", "history", "dictionary", "app-rules", "referral", "team"];
const stubPanels = Object.fromEntries(
  views.map((view) => [view, () => <PanelLoading text={`loading ${view}`} />]),
) as unknown as Record<MainView, ComponentType<MainPanelProps>>;

afterEach(() => setBridgeTransport(null));

function renderAt(width: number, pageMessage: string | null = null, onSelectView: (view: MainView) => void = () => undefined) {
  const panelProps = { view: "overview", windowWidth: width, isStackedLayout: width < 700 } as MainPanelProps;
  render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <MainLayout view="overview" onSelectView={onSelectView} teamMode="external" panelProps={panelProps} pageMessage={pageMessage} panels={stubPanels} />
    </I18nextProvider>,
  );
  return screen.getByTestId("signed-in-view");
}

describe("MainLayout", () => {
  it.each([
    [880, "one"],
    [881, "two"],
    [640, "one"],
    [1280, "two"],
  ])("at %d px window width has %s column(s)", (width, columns) => {
    expect(renderAt(width).dataset.columns).toBe(columns);
  });

  it("shows the view's panel, never a blank area, and the page message as an alert", () => {
    const root = renderAt(1280, "Microphone unavailable");
    expect(root.querySelector("[data-panel-loading]")?.textContent).toBe("loading overview");
    expect(screen.getByRole("alert").textContent).toBe("Microphone unavailable");
  });

  it("opens every view at its top", () => {
    const panelProps = { view: "overview", windowWidth: 1280, isStackedLayout: false } as MainPanelProps;
    const layout = (view: MainView) => (
      <I18nextProvider i18n={createTestI18n("en")}>
        <MainLayout view={view} onSelectView={() => undefined} teamMode="in-app" panelProps={panelProps} panels={stubPanels} />
      </I18nextProvider>
    );
    const { rerender } = render(layout("overview"));
    const content = document.querySelector<HTMLElement>("main.main-content")!;
    let scrolled = 0;
    Object.defineProperty(content, "scrollTop", { get: () => scrolled, set: (value: number) => void (scrolled = value) });
    for (const view of ["settings", "history", "app-rules"] as const) {
      scrolled = 640;
      rerender(layout(view));
      expect([view, scrolled]).toEqual([view, 0]);
    }
    scrolled = 320;
    rerender(layout("app-rules"));
    expect(scrolled).toBe(320);
  });

  it.each([
    [
      "no browser can be opened",
      undefined,
      /^Couldn't open your browser\. Open this address in one: http:\/\/\S+\/pricing#team$/,
    ],
    ["the page's address cannot be worked out", "https://vumo.example/app", /^Something went wrong\. Please try again\.$/],
  ])("shows at the top of the view that the team plans page could not be opened when %s", async (_name, webBaseUrl, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const opened: unknown[] = [];
    setBridgeTransport({
      invoke: async (_command, args) => {
        opened.push(args);
        throw "No browser found";
      },
      listen: async () => () => undefined,
    });
    const configured = buildSettings.webBaseUrl;
    buildSettings.webBaseUrl = webBaseUrl ?? configured;
    try {
      const selected: MainView[] = [];
      renderAt(1280, null, (view) => selected.push(view));
      const nav = screen.getByRole("navigation", { name: "Primary navigation" });
      fireEvent.click(within(nav).getByRole("button", { name: "Team" }));
      const alert = await screen.findByRole("alert");
      expect(alert.textContent).toMatch(text);
      expect(alert.parentElement?.firstElementChild).toBe(alert);
      expect(warn).toHaveBeenCalledWith("team: failed to open the pricing/team upsell page", expect.anything());
      expect(opened).toHaveLength(webBaseUrl ? 0 : 1);
      fireEvent.click(within(nav).getByRole("button", { name: "History" }));
      expect(selected).toEqual(["history"]);
      expect(screen.queryByRole("alert")).toBeNull();
    } finally {
      buildSettings.webBaseUrl = configured;
      warn.mockRestore();
    }
  });
});
