export type Language = "en" | "zh-TW";
export type Namespace = "common" | "desktop" | "web" | "api";
export interface TextEntries {
  [key: string]: string | TextEntries;
}
export type TextTree = Partial<Record<Language, Partial<Record<Namespace, TextEntries>>>>;
