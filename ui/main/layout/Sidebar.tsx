// The signed-in window's left column: drag spacer, logo, navigation, update pill, account menu.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../../shell/bridge";
import { teamPricingUrl } from "../../shell/buildSettings";
import { failedLinkAddress, openExternalUrl } from "../../shell/openExternalUrl";
import { shellTheme } from "../../shell/shellTheme";
import logoUrl from "../assets/vumo-voice-logo.png";
import { SideNavItem } from "../../design";
import { navEntries, type MainView, type TeamEntryMode } from "./navigation";

export interface SidebarProps {
  view: MainView;
  onSelectView: (view: MainView) => void;
  teamMode: TeamEntryMode;
  updatePill?: ReactNode;
  accountMenu?: ReactNode;
  invokeFn?: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  // The team plans page could not be opened (its address, "" when it could not be worked out), or
  // null when a new attempt starts.
  onOpenFailure?: (address: string | null) => void;
}

// A hint that wraps keeps its last two words together on its last line: in a narrow entry the
// engine's own wrapping left a long last word there alone ("Recording and / enhancement").
function hintWithLastWordsTogether(hint: string): ReactNode {
  const words = hint.split(" ");
  if (words.length < 3) return hint;
  return (
    <>
      {words.slice(0, -2).join(" ")} <span className="main-sidebar-hint-end">{words.slice(-2).join(" ")}</span>
    </>
  );
}

export function SidebarNavItem({
  label,
  hint,
  active,
  onClick,
  view,
}: {
  label: string;
  hint: string;
  active: boolean;
  onClick: () => void;
  view: MainView;
}) {
  return (
    <SideNavItem
      variant="desktop"
      label={label}
      hint={hintWithLastWordsTogether(hint)}
      active={active}
      onClick={onClick}
      data-view={view}
    />
  );
}

export function Sidebar({
  view,
  onSelectView,
  teamMode,
  updatePill,
  accountMenu,
  invokeFn = invokeCommand,
  onOpenFailure,
}: SidebarProps) {
  const { t } = useTranslation("desktop");
  const openTeamPricing = () => {
    onOpenFailure?.(null);
    openExternalUrl(teamPricingUrl, invokeFn).catch((error: unknown) => {
      console.warn("team: failed to open the pricing/team upsell page", error);
      onOpenFailure?.(failedLinkAddress(error));
    });
  };
  return (
    <aside className="main-sidebar" aria-label={t("sidebar.ariaLabel")}>
      <div className="main-sidebar-spacer" data-window-drag="" />
      <img className="main-sidebar-logo" src={logoUrl} alt={shellTheme.appDisplayName} />
      <nav className="main-sidebar-nav" aria-label={t("sidebar.navAriaLabel")}>
        {navEntries.map((entry) => {
          if (entry.view === "team" && teamMode === "hidden") return null;
          const external = entry.view === "team" && teamMode === "external";
          return (
            <SidebarNavItem
              key={entry.view}
              view={entry.view}
              label={t(entry.labelKey)}
              hint={t(entry.hintKey)}
              active={!external && view === entry.view}
              onClick={() => (external ? openTeamPricing() : onSelectView(entry.view))}
            />
          );
        })}
      </nav>
      {updatePill}
      <footer className="main-sidebar-footer">{accountMenu}</footer>
    </aside>
  );
}
