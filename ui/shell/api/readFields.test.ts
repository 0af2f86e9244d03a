import { describe, expect, it } from "vitest";
import { readOrganizationContexts } from "./organizationContexts";
import { readVoiceUsage } from "./voiceUsage";

const context = { key: "org-1", name: "Acme", mode: "team", role: "owner", planLabel: "Team", isDefault: true };

describe("the usage record, read field by field", () => {
  it.each([
    ["a whole record", { sttMode: "realtime", taigiVoiceEnabled: true, maxSentenceDurationSecs: 90 },
      { sttMode: "realtime", taigiVoiceEnabled: true, maxSentenceDurationSecs: 90 }],
    ["a null sttMode drops only that field", { sttMode: null, voiceRelayUrl: "wss://relay", taigiVoiceEnabled: true },
      { voiceRelayUrl: "wss://relay", taigiVoiceEnabled: true }],
    ["an unknown enhancement mode keeps streaming", { sttMode: "realtime", defaultEnhancementMode: "poetic" },
      { sttMode: "realtime" }],
    ["wrong types are left out one by one", { sttMode: 3, taigiVoiceEnabled: "yes", maxSentenceDurationSecs: "90", defaultEnhancementMode: "formatted" },
      { defaultEnhancementMode: "formatted" }],
    ["absent values stay null where null is allowed", { voiceRelayUrl: null, maxSentenceDurationSecs: null },
      { voiceRelayUrl: null, maxSentenceDurationSecs: null }],
  ])("%s", (_name, answer, expected) => {
    expect(readVoiceUsage(answer)).toEqual(expected);
  });

  it.each([[null], ["realtime"], [[{ sttMode: "realtime" }]]])("refuses %j, which is no record", (answer) => {
    expect(() => readVoiceUsage(answer)).toThrow("not a record");
  });
});

describe("the organisation contexts, read one by one", () => {
  it("keeps a context that misses a field, without that field", () => {
    const { name: _name, ...nameless } = context;
    const answer = { contexts: [{ key: "personal", name: "Me", mode: "personal", role: "owner", planLabel: "Free", isDefault: false }, nameless] };
    expect(readOrganizationContexts(answer).contexts).toEqual([answer.contexts[0], nameless]);
  });

  it.each([
    ["a null plan label", { ...context, planLabel: null }, { key: "org-1", name: "Acme", mode: "team", role: "owner", isDefault: true }],
    ["a text for isDefault", { ...context, isDefault: "true" }, { key: "org-1", name: "Acme", mode: "team", role: "owner", planLabel: "Team" }],
  ])("drops only the field of %s", (_name, entry, expected) => {
    expect(readOrganizationContexts({ contexts: [entry] }).contexts).toEqual([expected]);
  });

  it.each([
    ["no key", { ...context, key: undefined }],
    ["an empty key", { ...context, key: "" }],
    ["a number key", { ...context, key: 7 }],
    ["no record", "org-1"],
  ])("leaves out a context with %s and keeps the others", (_name, entry) => {
    expect(readOrganizationContexts({ contexts: [entry, context] }).contexts).toEqual([context]);
  });

  it.each([[{}], [{ contexts: null }], [null]])("refuses %j, which holds no list", (answer) => {
    expect(() => readOrganizationContexts(answer)).toThrow("holds no list");
  });
});
