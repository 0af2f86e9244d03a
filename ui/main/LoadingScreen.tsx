// The full-window waiting screen of the main window: product name and one line of text, with a
// strip along the top that drags the window.
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { shellTheme } from "../shell/shellTheme";

const screen: CSSProperties = {
  minHeight: "100vh",
  boxSizing: "border-box",
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  padding: 28,
  fontFamily: "var(--font-body)",
  color: "var(--fg)",
  background: "var(--bg)",
};

const dragStrip: CSSProperties = {
  position: "fixed",
  top: 0,
  left: 0,
  width: "100%",
  height: 28,
  background: "transparent",
  zIndex: 1,
};

const heading: CSSProperties = {
  fontFamily: "var(--font-display)",
  fontSize: 20,
  fontWeight: 600,
  margin: "0 0 6px",
};

const lead: CSSProperties = { fontSize: 14, margin: 0 };

export function LoadingScreen({ message }: { message: string }) {
  return (
    <div style={screen} data-testid="loading-screen">
      <div style={dragStrip} data-window-drag="" />
      <div style={{ textAlign: "center" }}>
        <h1 style={heading}>{shellTheme.appDisplayName}</h1>
        <p className="lead" style={lead}>
          {message}
        </p>
      </div>
    </div>
  );
}

// The main window's screen while its gate checks the permissions; also its first frame, which is
// drawn before the gate's code has run.
export function PermissionCheckScreen() {
  const { t } = useTranslation("desktop");
  return <LoadingScreen message={t("root.checkingPermissions")} />;
}
