// The changes the editor makes to one rule, each a function from the rule to its next state, so
// every change goes through the editor's one update step.
import { normalizeWebsiteDomain, type DetectedApp, type PowerProfile } from "../../../integration/rules";

export type RuleChange = (rule: PowerProfile) => PowerProfile;

export function renumberTriggers(triggers: PowerProfile["appTriggers"]): PowerProfile["appTriggers"] {
  return triggers.map((trigger, index) => ({ ...trigger, sortOrder: index }));
}

export const withAppTrigger =
  (app: DetectedApp): RuleChange =>
  (rule) => ({
    ...rule,
    appTriggers: renumberTriggers([...rule.appTriggers, { appName: app.appName, bundleId: app.bundleId, sortOrder: 0 }]),
  });

export const withoutAppTrigger =
  (bundleId: string): RuleChange =>
  (rule) => ({
    ...rule,
    appTriggers: renumberTriggers(rule.appTriggers.filter((trigger) => trigger.bundleId !== bundleId)),
  });

// Whether the rule already has this (normalised) domain, written either way.
export function hasWebsiteDomain(rule: PowerProfile, domain: string): boolean {
  return rule.websiteDomains.some((entry) => entry === domain || normalizeWebsiteDomain(entry) === domain);
}

export const withWebsiteDomain =
  (domain: string): RuleChange =>
  (rule) => ({ ...rule, websiteDomains: [...rule.websiteDomains, domain] });

export const withoutWebsiteDomain =
  (domain: string): RuleChange =>
  (rule) => ({ ...rule, websiteDomains: rule.websiteDomains.filter((entry) => entry !== domain) });

export const withDictionary =
  (id: number): RuleChange =>
  (rule) => ({ ...rule, dictionaryIds: [...rule.dictionaryIds, id] });

export const withoutDictionary =
  (id: number): RuleChange =>
  (rule) => ({ ...rule, dictionaryIds: rule.dictionaryIds.filter((item) => item !== id) });

// Swaps two attached dictionaries, wherever they sit among the rule's ids.
export const swappingDictionaries =
  (id: number, other: number): RuleChange =>
  (rule) => {
    const ids = [...rule.dictionaryIds];
    const i = ids.indexOf(id);
    const j = ids.indexOf(other);
    [ids[i], ids[j]] = [ids[j], ids[i]];
    return { ...rule, dictionaryIds: ids };
  };

// The override selects' values: "" is the user's own setting (null).
export const withLanguage =
  (value: string): RuleChange =>
  (rule) => ({ ...rule, overrides: { ...rule.overrides, language: value === "" ? null : value } });

export const withPaste =
  (value: string): RuleChange =>
  (rule) => ({
    ...rule,
    overrides: { ...rule.overrides, pasteAfterTranscription: value === "" ? null : value === "true" },
  });
