// The main window's full-window waiting screen: product name and one line of text, with a strip
// along the top that drags the window. Drawn by the framework (`LoadingScreen`) and, for the main
// window's first frame, without it: the first frame is on the screen before the framework's code
// has been compiled, and the framework's first render, the same screen, takes its place.
import type { CSSProperties } from "react";
import { shellTheme } from "../shell/shellTheme";
import { texts } from "../shell/texts";
import { readStoredUiLocale, resolveUiLocale } from "../shell/uiLocale";

export const loadingScreenStyles = {
  screen: {
    minHeight: "100vh",
    boxSizing: "border-box",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    padding: "28px",
    fontFamily: "var(--font-body)",
    color: "var(--fg)",
    background: "var(--bg)",
  },
  dragStrip: {
    position: "fixed",
    top: "0",
    left: "0",
    width: "100%",
    height: "28px",
    background: "transparent",
    zIndex: "1",
  },
  text: { textAlign: "center" },
  heading: {
    fontFamily: "var(--font-display)",
    fontSize: "20px",
    fontWeight: "600",
    margin: "0 0 6px",
  },
  lead: { fontSize: "14px", margin: "0" },
} satisfies Record<string, CSSProperties & Record<string, string>>;

function element(tag: string, style: Record<string, string>, text?: string, className?: string): HTMLElement {
  const node = document.createElement(tag);
  if (className) node.className = className;
  Object.assign(node.style, style);
  if (text !== undefined) node.textContent = text;
  return node;
}

// The permission check's screen in the page's language, drawn into `root` without the framework.
export function drawPermissionCheckScreen(root: HTMLElement): void {
  const language = resolveUiLocale(readStoredUiLocale());
  const table = texts[language]?.desktop?.root;
  const message = typeof table === "object" ? table.checkingPermissions : undefined;
  const lead = element("p", loadingScreenStyles.lead, typeof message === "string" ? message : "", "lead");
  const screen = element("div", loadingScreenStyles.screen);
  screen.dataset.testid = "loading-screen";
  const strip = element("div", loadingScreenStyles.dragStrip);
  strip.dataset.windowDrag = "";
  const text = element("div", loadingScreenStyles.text);
  text.append(element("h1", loadingScreenStyles.heading, shellTheme.appDisplayName), lead);
  screen.append(strip, text);
  document.documentElement.lang = language;
  document.documentElement.dataset.window = "main";
  root.replaceChildren(screen);
}
