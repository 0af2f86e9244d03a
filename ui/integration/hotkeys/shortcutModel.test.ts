import cases from "../../../tests/cases/shortcuts.json";
import {
  bindingsConflict,
  bindingRequirements,
  buildShortcut,
  isSupportedPrimaryKey,
  modifierPreview,
  parseAccelerator,
  savedHotkeyText,
  shortcutDisplayText,
  singleModifierTrigger,
  triggerDisplayName,
  type BindingRequirements,
  type ModifierRequirement,
  type TriggerBinding,
} from "./shortcutModel";

// The hotkey case table the native tests read too (its "about" says what each column means).
interface Demands {
  command?: ModifierRequirement;
  control?: ModifierRequirement;
  option?: ModifierRequirement;
  shift?: ModifierRequirement;
  fn?: boolean;
}
interface CaseTable {
  shortcuts: { text: string; requirements: Demands | null; web_key: string | null; display?: string }[];
  triggers: { kind: string; display: string; requirements: Demands | null; shortcut?: string }[];
  overlaps: {
    a: { shortcut?: string; kind?: string };
    b: { shortcut?: string; kind?: string };
    overlap: boolean | { native: boolean; web: boolean };
  }[];
}
const table = cases as unknown as CaseTable;

function demanded(demands: Demands, primaryKey: string | null): BindingRequirements {
  return {
    command: demands.command ?? "none",
    control: demands.control ?? "none",
    option: demands.option ?? "none",
    shift: demands.shift ?? "none",
    fn: demands.fn ?? false,
    primaryKey,
  };
}

function binding(side: { shortcut?: string; kind?: string }): TriggerBinding {
  return side.shortcut !== undefined
    ? { triggerKind: "shortcut", shortcut: side.shortcut }
    : { triggerKind: side.kind!, shortcut: "" };
}

describe("the shared hotkey table", () => {
  it.each(table.shortcuts.map((row) => [row.text, row] as const))("shortcut %j", (_text, row) => {
    const parsed = parseAccelerator(row.text);
    if (row.web_key === null) expect(parsed).toBeNull();
    else expect(parsed).toEqual(demanded(row.requirements!, row.web_key));
    if (row.display !== undefined) {
      expect(shortcutDisplayText(row.text)).toBe(row.display);
      expect(savedHotkeyText("shortcut", row.text)).toBe(row.display);
    }
  });

  it.each(table.triggers.map((row) => [row.kind, row] as const))("trigger %s", (_kind, row) => {
    expect(triggerDisplayName(row.kind)).toBe(row.display);
    if (row.kind !== "shortcut") expect(savedHotkeyText(row.kind, row.shortcut ?? "")).toBe(row.display);
    const demands = bindingRequirements({ triggerKind: row.kind, shortcut: "" });
    if (row.requirements === null) expect(demands).toBeNull();
    else expect(demands).toEqual(demanded(row.requirements, null));
  });

  it.each(table.overlaps.map((row) => [JSON.stringify(row.a), JSON.stringify(row.b), row] as const))(
    "%s against %s",
    (_a, _b, row) => {
      const conflict = typeof row.overlap === "boolean" ? row.overlap : row.overlap.web;
      expect(bindingsConflict(binding(row.a), binding(row.b))).toBe(conflict);
      expect(bindingsConflict(binding(row.b), binding(row.a))).toBe(conflict);
    },
  );
});

describe("key names", () => {
  it("shows a recorded shortcut the way it was previewed", () => {
    const built = buildShortcut(["AltLeft", "ControlLeft"], "KeyK")!;
    expect(shortcutDisplayText(built.shortcut)).toBe(built.display);
  });
});

describe("supported keys", () => {
  it.each([
    ["KeyA", true],
    ["KeyZ", true],
    ["Digit0", true],
    ["F12", true],
    ["F13", false],
    ["Space", true],
    ["ArrowLeft", true],
    ["Escape", true],
    ["Slash", true],
    ["Backquote", true],
    ["CapsLock", false],
    ["Numpad1", false],
    ["IntlBackslash", false],
    ["ControlLeft", false],
  ])("%s supported: %s", (code, supported) => {
    expect(isSupportedPrimaryKey(code)).toBe(supported);
  });
});

describe("what the held keys make", () => {
  it.each([
    [[], null],
    [["ShiftRight"], "Right Shift"],
    [["ShiftLeft", "MetaLeft", "AltRight"], "Left Super + Right Alt + Left Shift"],
    [["Fn", "ControlRight"], "Right Ctrl + Fn"],
  ])("preview of %j is %j", (pressed, preview) => {
    expect(modifierPreview(pressed)).toBe(preview);
  });

  it.each([
    [["AltRight"], { displayName: "Right Alt", kind: "right_option" }],
    [["AltRight", "ShiftLeft"], null],
    [[], null],
  ])("single trigger of %j", (pressed, trigger) => {
    expect(singleModifierTrigger(pressed)).toEqual(trigger);
  });

  it.each([
    [["ShiftLeft", "MetaLeft"], "KeyK", "Left Command+Left Shift+K", "Left Super + Left Shift + K"],
    [["ControlLeft", "AltLeft"], "KeyK", "Left Control+Left Option+K", "Left Ctrl + Left Alt + K"],
    [["ControlRight"], "ArrowDown", "Right Control+ArrowDown", "Right Ctrl + Down Arrow"],
    [["AltLeft"], "Semicolon", "Left Option+;", "Left Alt + ;"],
    [["ShiftLeft"], "F5", "Left Shift+F5", "Left Shift + F5"],
  ])("%j with %s", (pressed, code, shortcut, display) => {
    expect(buildShortcut(pressed, code)).toEqual({ shortcut, display });
  });

  it.each([
    ["no modifier held", [], "KeyK"],
    ["a modifier as the key", ["ControlLeft"], "ShiftLeft"],
    ["an unsupported key", ["ControlLeft"], "CapsLock"],
  ])("nothing from %s", (_name, pressed, code) => {
    expect(buildShortcut(pressed, code)).toBeNull();
  });
});
