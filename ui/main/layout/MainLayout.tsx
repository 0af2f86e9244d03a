// The signed-in main window: a drag strip across the top, the sidebar and the content area with
// the current view's panel and the page's one alert line.
//
// Where panels plug in: each view's component is in ../panels/ (one file per view, listed in
// ../panels/index.ts) and gets MainPanelProps. The update pill goes in through `updatePill`, the
// account menu through `accountMenu`; MainWindow builds both.
import { useLayoutEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { panels as viewPanels, type MainPanelProps } from "../panels";
import { isSingleColumn, type MainView, type TeamEntryMode } from "./navigation";
import { OpenLinkFailure } from "./OpenLinkFailure";
import { Sidebar } from "./Sidebar";
import { useFirstScreen } from "../../shell/useFirstScreen";

export interface MainLayoutProps {
  view: MainView;
  onSelectView: (view: MainView) => void;
  teamMode: TeamEntryMode;
  panelProps: MainPanelProps;
  pageMessage?: string | null;
  updatePill?: ReactNode;
  accountMenu?: ReactNode;
  panels?: Record<MainView, ComponentType<MainPanelProps>>;
}

export function MainLayout({
  view,
  onSelectView,
  teamMode,
  panelProps,
  pageMessage,
  updatePill,
  accountMenu,
  panels = viewPanels,
}: MainLayoutProps) {
  useFirstScreen();
  const { t } = useTranslation("desktop");
  const Panel = panels[view];
  const singleColumn = isSingleColumn(panelProps.windowWidth);
  // The address of a web page the sidebar could not open; gone with the next choice of a view.
  const [openFailure, setOpenFailure] = useState<string | null>(null);
  const selectView = (next: MainView) => {
    setOpenFailure(null);
    onSelectView(next);
  };
  const message = pageMessage;
  // Every view opens at its top, not where the content area stood for the previous one.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [view]);
  return (
    <div className="main-layout" data-columns={singleColumn ? "one" : "two"} data-testid="signed-in-view">
      <div className="main-drag-strip" data-window-drag="" />
      <Sidebar
        view={view}
        onSelectView={selectView}
        onOpenFailure={setOpenFailure}
        teamMode={teamMode}
        updatePill={updatePill}
        accountMenu={accountMenu}
      />
      <main className="main-content" data-view={view} ref={content}>
        {openFailure !== null ? <OpenLinkFailure address={openFailure} fallback={t("team.errGeneric")} /> : null}
        {view === "dictionary" ? (
          <div className="main-dictionary-box">
            <Panel {...panelProps} />
          </div>
        ) : (
          <Panel {...panelProps} />
        )}
        {message ? (
          <p className="alert show" role="alert" data-page-message="">
            {message}
          </p>
        ) : null}
      </main>
    </div>
  );
}
