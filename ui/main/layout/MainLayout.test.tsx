import { render, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it } from "vitest";
import { createTestI18n } from "../../test/pageI18n";
import type { MainPanelProps } from "../panels";
import { PanelLoading } from "../panels/PanelLoading";
import type { MainView } from "./navigation";
import { MainLayout } from "./MainLayout";

const views: MainView[] = ["overview", "settings", "history", "dictionary", "app-rules", "referral", "team"];
const stubPanels = Object.fromEntries(
  views.map((view) => [view, () => <PanelLoading text={`loading ${view}`} />]),
) as unknown as Record<MainView, ComponentType<MainPanelProps>>;

function renderAt(width: number, pageMessage: string | null = null) {
  const panelProps = { view: "overview", windowWidth: width, isStackedLayout: width < 700 } as MainPanelProps;
  render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <MainLayout view="overview" onSelectView={() => undefined} teamMode="external" panelProps={panelProps} pageMessage={pageMessage} panels={stubPanels} />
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
});
