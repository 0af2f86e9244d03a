import { describe, expect, it } from "vitest";
import { classNames } from "./classNames";

describe("classNames", () => {
  it.each([
    ["skips empty, false and absent parts", ["a", "", false, null, undefined, "b"], "a b"],
    ["takes the true keys of an object and the members of a list", [{ on: true, off: false }, ["x", ["y"]]], "on x y"],
    ["later padding wins", ["p-2", "p-4"], "p-4"],
    ["side padding refines, not replaces, the padding", ["p-2", "px-4"], "p-2 px-4"],
    ["padding after side padding replaces both", ["px-4", "p-2"], "p-2"],
    ["later font size wins", ["text-sm", "text-3xs"], "text-3xs"],
    ["a colour and a size do not conflict", ["text-error", "text-2xs"], "text-error text-2xs"],
    ["later text colour wins", ["text-muted", "text-foreground"], "text-foreground"],
    ["later background wins", ["bg-surface", "bg-background"], "bg-background"],
    ["later face wins", ["font-body", "font-mono"], "font-mono"],
    ["later weight wins, the face stays", ["font-mono font-medium", "font-semibold"], "font-mono font-semibold"],
    ["later display wins", ["flex", "hidden"], "hidden"],
    ["variants are kept apart", ["hover:bg-surface", "bg-background", "hover:bg-error-soft"], "bg-background hover:bg-error-soft"],
    ["class names that are not utilities are all kept", ["btn", "btn-primary", "btn"], "btn btn-primary btn"],
  ] as const)("%s", (_name, parts, expected) => {
    expect(classNames(...(parts as unknown as Parameters<typeof classNames>))).toBe(expected);
  });
});
