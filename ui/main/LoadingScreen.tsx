// The full-window waiting screen of the main window (its layout: loadingScreenLayout.ts).
import { useTranslation } from "react-i18next";
import { shellTheme } from "../shell/shellTheme";
import { loadingScreenStyles } from "./loadingScreenLayout";

const styles = loadingScreenStyles;

export function LoadingScreen({ message }: { message: string }) {
  return (
    <div style={styles.screen} data-testid="loading-screen">
      <div style={styles.dragStrip} data-window-drag="" />
      <div style={styles.text}>
        <h1 style={styles.heading}>{shellTheme.appDisplayName}</h1>
        <p className="lead" style={styles.lead}>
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
