// The shape of the UI texts: each area keeps a tree by language and namespace; the entry merges
// them into the resources the page's translation framework starts with.
export type Language = "en" | "zh-TW";
export type Namespace = "common" | "desktop" | "web";
export interface TextEntries {
  [key: string]: string | TextEntries;
}
export type TextTree = Partial<Record<Language, Partial<Record<Namespace, TextEntries>>>>;
export type TranslationResources = Record<Language, Record<Namespace, TextEntries>>;

export const LANGUAGES: Language[] = ["en", "zh-TW"];
export const NAMESPACES: Namespace[] = ["common", "desktop", "web"];
