// The page's start-up: texts in the user's language, error reporting from the build settings,
// then the one component the window's URL fragment selects. The entry hands in the route table
// and the texts, so the ground knows no page.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type RootOptions } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { resolveErrorReportingOptions } from "./buildSettings";
import { createRootErrorHandlers, initErrorReporting } from "./errorReporting";
import { pauseAnimationsWhileHidden } from "./hiddenPage";
import { createPageI18n, followStoredUiLocale, showLanguageOnPage, type TranslationResources } from "./i18n";
import { installWindowDrag } from "./windowDrag";
import { routeForFragment, WindowRouter, type WindowRoutes } from "./WindowRouter";

export interface AppParts {
  routes: WindowRoutes;
  resources: TranslationResources;
}

export function bootstrapApp({ routes, resources }: AppParts): void {
  const i18n = createPageI18n(resources);
  followStoredUiLocale(i18n);
  showLanguageOnPage(i18n);
  const options = resolveErrorReportingOptions();
  initErrorReporting(options);

  const element = document.getElementById("root");
  if (!element) throw new Error("Missing #root element");
  const fragment = window.location.hash;
  const route = routeForFragment(routes, fragment);
  // Lets tests and style rules tell the windows apart.
  document.documentElement.dataset.window = route.label;
  installWindowDrag();
  pauseAnimationsWhileHidden();

  // Uncaught, caught (by an error boundary) and recoverable render errors all go to reporting.
  const handlers = createRootErrorHandlers(options);
  const rootOptions: RootOptions | undefined = handlers ?? undefined;
  const root = createRoot(element, rootOptions);
  // Rendered at once, not in a later task: nothing else waits in the page at this point.
  const render = () =>
    flushSync(() =>
      root.render(
        <StrictMode>
          <I18nextProvider i18n={i18n}>
            <WindowRouter routes={routes} fragment={fragment} />
          </I18nextProvider>
        </StrictMode>,
      ),
    );
  // The window's page is loaded first, so the first render draws it rather than an empty page
  // that draws it a render later. Should it fail to load, the render tries again and reports it.
  if (route.preload) void route.preload().then(render, render);
  else render();
}
