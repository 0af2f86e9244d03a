// The translation framework of one page: started once, in the resolved UI language, before
// anything renders.
import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { translationResources } from "../main/texts/index";
import { readStoredUiLocale, resolveUiLocale } from "./uiLocale";

export function createPageI18n(language: string = resolveUiLocale(readStoredUiLocale())): i18n {
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    lng: language,
    fallbackLng: "en",
    ns: ["common", "desktop", "web", "api"],
    defaultNS: "common",
    resources: translationResources,
    // React renders every text as text, so the framework must not escape it a second time.
    interpolation: { escapeValue: false },
    initImmediate: false,
    returnNull: false,
  });
  return instance;
}
