// The hotkey recorder's tables and pure helpers: which keys can be recorded, how a press becomes
// a trigger or a shortcut text, how keys are named to the user, and when two bindings overlap.
//
// Stored values keep one platform-neutral form (trigger kinds such as "right_option", shortcut
// texts such as "Left Control+Left Option+K"); only what the user reads uses this desktop's key
// names (Super, Ctrl, Alt).
import type { RecordingTriggerKind } from "../../shell/settings";

export type ModifierCode =
  | "MetaLeft"
  | "MetaRight"
  | "ControlLeft"
  | "ControlRight"
  | "AltLeft"
  | "AltRight"
  | "ShiftLeft"
  | "ShiftRight"
  | "Fn";

export type ModifierTriggerKind = Exclude<RecordingTriggerKind, "shortcut" | "none">;

interface ModifierKey {
  code: ModifierCode;
  // What the user reads.
  label: string;
  // The token written into a shortcut text; the native parser reads the same vocabulary.
  token: string;
  kind: ModifierTriggerKind;
}

// In display order.
const modifierKeys: readonly ModifierKey[] = [
  { code: "MetaLeft", label: "Left Super", token: "Left Command", kind: "left_command" },
  { code: "MetaRight", label: "Right Super", token: "Right Command", kind: "right_command" },
  { code: "ControlLeft", label: "Left Ctrl", token: "Left Control", kind: "left_control" },
  { code: "ControlRight", label: "Right Ctrl", token: "Right Control", kind: "right_control" },
  { code: "AltLeft", label: "Left Alt", token: "Left Option", kind: "left_option" },
  { code: "AltRight", label: "Right Alt", token: "Right Option", kind: "right_option" },
  { code: "ShiftLeft", label: "Left Shift", token: "Left Shift", kind: "left_shift" },
  { code: "ShiftRight", label: "Right Shift", token: "Right Shift", kind: "right_shift" },
  { code: "Fn", label: "Fn", token: "Fn", kind: "fn" },
];

const modifierByCode = new Map(modifierKeys.map((key) => [key.code as string, key]));
const modifierByKind = new Map(modifierKeys.map((key) => [key.kind as string, key]));

interface PrimaryKey {
  token: string;
  shown: string;
}

function buildPrimaryKeys(): Map<string, PrimaryKey> {
  const keys = new Map<string, PrimaryKey>();
  const same = (code: string, token: string) => keys.set(code, { token, shown: token });
  for (let c = 65; c <= 90; c++) same(`Key${String.fromCharCode(c)}`, String.fromCharCode(c));
  for (let d = 0; d <= 9; d++) same(`Digit${d}`, String(d));
  for (let f = 1; f <= 12; f++) same(`F${f}`, `F${f}`);
  for (const code of ["Space", "Enter", "Escape", "Tab", "Backspace"]) same(code, code);
  for (const [code, shown] of [
    ["ArrowUp", "Up Arrow"],
    ["ArrowDown", "Down Arrow"],
    ["ArrowLeft", "Left Arrow"],
    ["ArrowRight", "Right Arrow"],
  ]) {
    keys.set(code, { token: code, shown });
  }
  for (const [code, char] of [
    ["Backquote", "`"],
    ["Backslash", "\\"],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Comma", ","],
    ["Equal", "="],
    ["Minus", "-"],
    ["Period", "."],
    ["Quote", "'"],
    ["Semicolon", ";"],
    ["Slash", "/"],
  ]) {
    same(code, char);
  }
  return keys;
}

const primaryKeys = buildPrimaryKeys();
const shownByToken = new Map([...primaryKeys.values()].map((key) => [key.token, key.shown]));

export function isModifierCode(code: string): code is ModifierCode {
  return modifierByCode.has(code);
}

export function isSupportedPrimaryKey(code: string): boolean {
  return primaryKeys.has(code);
}

export function modifierTriggerKind(code: ModifierCode): ModifierTriggerKind {
  return modifierByCode.get(code)!.kind;
}

export function isModifierTriggerKind(kind: string): kind is ModifierTriggerKind {
  return modifierByKind.has(kind);
}

export function triggerDisplayName(kind: string): string {
  if (kind === "shortcut") return "Custom Shortcut";
  if (kind === "none") return "";
  return modifierByKind.get(kind)?.label ?? kind;
}

// A key's name inside a sentence: its words held together by no-break spaces, so a line never
// ends between "Right" and "Ctrl" (Chinese text may break at any plain space).
export function keyNameInText(name: string): string {
  return name.replace(/ /g, "\u00a0");
}

// Accelerator tokens as this desktop names the keys: "CmdOrCtrl" is Control here, "Cmd" Super.
const shownModifierTokens: Record<string, string> = {
  CmdOrCtrl: "Ctrl",
  CommandOrControl: "Ctrl",
  Cmd: "Super",
  Command: "Super",
  "Left Cmd": "Left Super",
  "Left Command": "Left Super",
  "Right Cmd": "Right Super",
  "Right Command": "Right Super",
  Ctrl: "Ctrl",
  Control: "Ctrl",
  "Left Ctrl": "Left Ctrl",
  "Left Control": "Left Ctrl",
  "Right Ctrl": "Right Ctrl",
  "Right Control": "Right Ctrl",
  Alt: "Alt",
  Option: "Alt",
  "Left Alt": "Left Alt",
  "Left Option": "Left Alt",
  "Right Alt": "Right Alt",
  "Right Option": "Right Alt",
  Function: "Fn",
};

// A stored shortcut text as the user reads it: "Left Control+Left Option+K" → "Left Ctrl + Left Alt + K".
export function shortcutDisplayText(shortcut: string): string {
  const parts = shortcut
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part.length > 0);
  if (parts.length < 2) return shortcut.trim();
  const last = parts.length - 1;
  return parts
    .map((part, i) => (i === last ? (shownByToken.get(part) ?? part) : (shownModifierTokens[part] ?? part)))
    .join(" + ");
}

export function savedHotkeyText(kind: string, shortcut: string): string {
  if (kind === "none") return "";
  if (kind === "shortcut") return shortcutDisplayText(shortcut);
  return triggerDisplayName(kind);
}

function inDisplayOrder(pressed: Iterable<string>): ModifierKey[] {
  const held = new Set(pressed);
  return modifierKeys.filter((key) => held.has(key.code));
}

export function modifierPreview(pressed: Iterable<string>): string | null {
  const keys = inDisplayOrder(pressed);
  return keys.length === 0 ? null : keys.map((key) => key.label).join(" + ");
}

export function singleModifierTrigger(
  pressed: Iterable<string>,
): { displayName: string; kind: ModifierTriggerKind } | null {
  const keys = inDisplayOrder(pressed);
  return keys.length === 1 ? { displayName: keys[0].label, kind: keys[0].kind } : null;
}

export function buildShortcut(
  pressed: Iterable<string>,
  keyCode: string,
): { shortcut: string; display: string } | null {
  const keys = inDisplayOrder(pressed);
  const primary = primaryKeys.get(keyCode);
  if (keys.length === 0 || isModifierCode(keyCode) || !primary) return null;
  return {
    shortcut: [...keys.map((key) => key.token), primary.token].join("+"),
    display: [...keys.map((key) => key.label), primary.shown].join(" + "),
  };
}

// ---- conflicts ----

export type ModifierRequirement = "none" | "left" | "right" | "either" | "both";
type Family = "command" | "control" | "option" | "shift";

export interface BindingRequirements {
  command: ModifierRequirement;
  control: ModifierRequirement;
  option: ModifierRequirement;
  shift: ModifierRequirement;
  fn: boolean;
  primaryKey: string | null;
}

export interface TriggerBinding {
  triggerKind: string;
  shortcut: string;
}

// "CmdOrCtrl" resolves to Control on this desktop, so it overlaps the Control keys, not Super.
const modifierTokens: Record<string, [Family, ModifierRequirement]> = {
  CmdOrCtrl: ["control", "either"],
  CommandOrControl: ["control", "either"],
  Cmd: ["command", "either"],
  Command: ["command", "either"],
  "Left Cmd": ["command", "left"],
  "Left Command": ["command", "left"],
  "Right Cmd": ["command", "right"],
  "Right Command": ["command", "right"],
  Ctrl: ["control", "either"],
  Control: ["control", "either"],
  "Left Ctrl": ["control", "left"],
  "Left Control": ["control", "left"],
  "Right Ctrl": ["control", "right"],
  "Right Control": ["control", "right"],
  Alt: ["option", "either"],
  Option: ["option", "either"],
  "Left Alt": ["option", "left"],
  "Left Option": ["option", "left"],
  "Right Alt": ["option", "right"],
  "Right Option": ["option", "right"],
  Shift: ["shift", "either"],
  "Left Shift": ["shift", "left"],
  "Right Shift": ["shift", "right"],
};

function mergeRequirement(a: ModifierRequirement, b: ModifierRequirement): ModifierRequirement {
  if (a === "none") return b;
  if (b === "none") return a;
  if (a === "either" || b === "either") return "either";
  if (a === b) return a;
  return "both";
}

function noRequirements(primaryKey: string | null): BindingRequirements {
  return { command: "none", control: "none", option: "none", shift: "none", fn: false, primaryKey };
}

export function parseAccelerator(text: string): BindingRequirements | null {
  const parts = text
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part.length > 0);
  if (parts.length < 2) return null;
  const requirements = noRequirements(parts[parts.length - 1]);
  for (const part of parts.slice(0, -1)) {
    if (part === "Fn" || part === "Function") {
      requirements.fn = true;
      continue;
    }
    const token = modifierTokens[part];
    if (!token) return null;
    const [family, side] = token;
    requirements[family] = mergeRequirement(requirements[family], side);
  }
  return requirements;
}

const kindFamilies: Record<string, [Family, ModifierRequirement]> = {
  left_command: ["command", "left"],
  right_command: ["command", "right"],
  left_control: ["control", "left"],
  right_control: ["control", "right"],
  left_option: ["option", "left"],
  right_option: ["option", "right"],
  left_shift: ["shift", "left"],
  right_shift: ["shift", "right"],
};

export function bindingRequirements(binding: TriggerBinding): BindingRequirements | null {
  if (binding.triggerKind === "shortcut") return parseAccelerator(binding.shortcut);
  if (binding.triggerKind === "none") return null;
  const requirements = noRequirements(null);
  if (binding.triggerKind === "fn") {
    requirements.fn = true;
    return requirements;
  }
  const family = kindFamilies[binding.triggerKind];
  if (!family) return null;
  requirements[family[0]] = family[1];
  return requirements;
}

function familiesCompatible(a: ModifierRequirement, b: ModifierRequirement): boolean {
  if (a === "none" && b === "none") return true;
  if (a !== "none" && b !== "none" && (a === "either" || b === "either")) return true;
  return a === b;
}

export function bindingsConflict(a: TriggerBinding, b: TriggerBinding): boolean {
  const ra = bindingRequirements(a);
  const rb = bindingRequirements(b);
  if (!ra || !rb) return a.triggerKind === b.triggerKind && a.shortcut === b.shortcut;
  const keysOverlap = ra.primaryKey === null || rb.primaryKey === null || ra.primaryKey === rb.primaryKey;
  return (
    keysOverlap &&
    ra.fn === rb.fn &&
    familiesCompatible(ra.command, rb.command) &&
    familiesCompatible(ra.control, rb.control) &&
    familiesCompatible(ra.option, rb.option) &&
    familiesCompatible(ra.shift, rb.shift)
  );
}
