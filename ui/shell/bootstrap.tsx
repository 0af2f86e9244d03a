// The page's start-up: texts in the user's language, error reporting from the build settings,
// then the one component the window's URL fragment selects.
import "../main/styles/app.css";
import { StrictMode } from "react";
import { createRoot, type RootOptions } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { resolveErrorReportingOptions } from "./buildSettings";
import { createRootErrorHandlers, initErrorReporting } from "./errorReporting";
import { createPageI18n } from "./i18n";
import { installWindowDrag } from "./windowDrag";
import { routeForFragment, WindowRouter } from "./WindowRouter";

export function bootstrapApp(): void {
  const i18n = createPageI18n();
  const options = resolveErrorReportingOptions();
  initErrorReporting(options);

  const element = document.getElementById("root");
  if (!element) throw new Error("Missing #root element");
  const fragment = window.location.hash;
  // Lets tests and style rules tell the windows apart.
  document.documentElement.dataset.window = routeForFragment(fragment).label;
  installWindowDrag();

  // React 18 takes only the recoverable-error callback; uncaught render errors reach the
  // reporting client's global handlers.
  const handlers = createRootErrorHandlers(options);
  const root = createRoot(element, handlers ? ({ ...handlers } as RootOptions) : undefined);
  root.render(
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <WindowRouter fragment={fragment} />
      </I18nextProvider>
    </StrictMode>,
  );
}
