import {
  bindingsConflict,
  buildShortcut,
  isSupportedPrimaryKey,
  modifierPreview,
  parseAccelerator,
  savedHotkeyText,
  shortcutDisplayText,
  singleModifierTrigger,
  triggerDisplayName,
} from "./shortcutModel";

describe("key names", () => {
  it.each([
    ["shortcut", "Custom Shortcut"],
    ["none", ""],
    ["right_control", "Right Ctrl"],
    ["left_command", "Left Super"],
    ["right_option", "Right Alt"],
    ["left_shift", "Left Shift"],
    ["fn", "Fn"],
    ["something_else", "something_else"],
  ])("trigger %s is shown as %j", (kind, name) => {
    expect(triggerDisplayName(kind)).toBe(name);
  });

  it.each([
    ["none", "Left Control+K", ""],
    ["right_shift", "", "Right Shift"],
    ["shortcut", "CommandOrControl+Shift+Space", "Ctrl + Shift + Space"],
    ["shortcut", "Left Command+Left Shift+K", "Left Super + Left Shift + K"],
    ["shortcut", "Left Control+Left Option+ArrowUp", "Left Ctrl + Left Alt + Up Arrow"],
    ["shortcut", "Cmd+Alt+Slash", "Super + Alt + Slash"],
    ["shortcut", " K ", "K"],
  ])("saved %s %j reads %j", (kind, shortcut, text) => {
    expect(savedHotkeyText(kind, shortcut)).toBe(text);
  });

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

describe("parseAccelerator", () => {
  const none = { command: "none", control: "none", option: "none", shift: "none", fn: false };
  it.each([
    ["CommandOrControl+Shift+Space", { ...none, control: "either", shift: "either", primaryKey: "Space" }],
    ["Left Cmd+Right Command+K", { ...none, command: "both", primaryKey: "K" }],
    ["Left Ctrl+Ctrl+K", { ...none, control: "either", primaryKey: "K" }],
    ["Right Alt+Right Option+X", { ...none, option: "right", primaryKey: "X" }],
    [" Fn + Left Shift + F ", { ...none, shift: "left", fn: true, primaryKey: "F" }],
    ["Shift+Whatever", { ...none, shift: "either", primaryKey: "Whatever" }],
  ])("%j", (text, requirements) => {
    expect(parseAccelerator(text)).toEqual(requirements);
  });

  it.each(["K", "", "+K", "Hyper+K", "left shift+K"])("%j gives nothing", (text) => {
    expect(parseAccelerator(text)).toBeNull();
  });
});

describe("bindingsConflict", () => {
  const shortcut = (text: string) => ({ triggerKind: "shortcut", shortcut: text });
  const trigger = (kind: string) => ({ triggerKind: kind, shortcut: "" });
  const plain = shortcut("CommandOrControl+Shift+Space");

  it.each([
    ["same sides and key as the plain shortcut", shortcut("Left Control+Left Shift+Space"), plain, true],
    ["other sides of the same families", shortcut("Right Control+Right Shift+Space"), plain, true],
    ["another key", shortcut("Left Control+Left Shift+F"), plain, false],
    ["an extra modifier", shortcut("Left Control+Left Alt+Left Shift+Space"), plain, false],
    ["Super where Ctrl is meant", shortcut("Left Command+Left Shift+Space"), plain, false],
    ["keys compared as text", shortcut("Left Control+Left Shift+space"), plain, false],
    ["left against right", shortcut("Left Control+K"), shortcut("Right Control+K"), false],
    ["both sides against one", shortcut("Left Control+Right Control+K"), shortcut("Left Control+K"), false],
    ["the same modifier trigger", trigger("right_option"), trigger("right_option"), true],
    ["modifier trigger and a shortcut of it", trigger("right_option"), shortcut("Right Alt+K"), true],
    ["modifier trigger and a generic shortcut", trigger("left_shift"), shortcut("Shift+K"), true],
    ["modifier trigger and a shortcut without it", trigger("right_option"), plain, false],
    ["Fn trigger and a shortcut", trigger("fn"), shortcut("Fn+K"), true],
    ["Fn trigger and its absence", trigger("fn"), trigger("right_control"), false],
    ["a reserved none", trigger("left_shift"), trigger("none"), false],
    ["none against none", trigger("none"), trigger("none"), true],
    ["the same unparsable text", shortcut("Hyper+K"), shortcut("Hyper+K"), true],
    ["an unparsable text against another", shortcut("Hyper+K"), shortcut("Left Control+K"), false],
  ])("%s: %s", (_name, a, b, conflict) => {
    expect(bindingsConflict(a, b)).toBe(conflict);
    expect(bindingsConflict(b, a)).toBe(conflict);
  });
});
