// The translation framework of one page: started once, in the resolved UI language, before
// anything renders. The texts come from the caller (the entry merges every area's tables).
import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { readStoredUiLocale, resolveUiLocale, uiLocaleStorageKey } from "../uiLocale";
import { NAMESPACES, type TranslationResources } from "./types";

export { mergeTextTrees } from "./merge";
export * from "./types";

export function createPageI18n(
  resources: TranslationResources,
  language: string = resolveUiLocale(readStoredUiLocale()),
): i18n {
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    lng: language,
    fallbackLng: "en",
    ns: NAMESPACES,
    defaultNS: "common",
    resources,
    // React renders every text as text, so the framework must not escape it a second time.
    interpolation: { escapeValue: false },
    initImmediate: false,
    returnNull: false,
  });
  return instance;
}

// Pages that stay loaded (the small windows) switch with the language another page stores: web
// storage tells every other page of the application when a key changes. Returns the unsubscribe.
export function followStoredUiLocale(instance: i18n): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key !== uiLocaleStorageKey && event.key !== null) return;
    const language = resolveUiLocale(readStoredUiLocale());
    if (instance.language !== language) void instance.changeLanguage(language);
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

// The page states its language on its root element, so the style sheets can set each script as
// it is read (Chinese without the letter spacing of Latin labels) and the engine picks the
// language's line breaking and faces. Follows every switch. Returns the unsubscribe.
export function showLanguageOnPage(instance: i18n, root: HTMLElement = document.documentElement): () => void {
  const show = (language: string) => {
    if (language) root.lang = language;
  };
  show(instance.language);
  instance.on("languageChanged", show);
  return () => instance.off("languageChanged", show);
}
