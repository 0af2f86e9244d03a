import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { SideNavItem } from "./SideNavItem";

// The accessible description of the entry: the texts of every element its aria-describedby names.
function description(button: HTMLElement): string {
  return (button.getAttribute("aria-describedby") ?? "")
    .split(" ")
    .filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent ?? `(missing ${id})`)
    .join(" | ");
}

describe("SideNavItem", () => {
  it.each([
    ["a hint alone", undefined, "Your words", "Your words"],
    ["the caller's description beside the hint", "note", "Your words", "Opens in the browser | Your words"],
    ["the caller's description without a hint", "note", undefined, "Opens in the browser"],
    ["neither", undefined, undefined, ""],
  ])("is named by its label and described by %s", (_what, describedBy, hint, described) => {
    render(
      <>
        <span id="note">Opens in the browser</span>
        <SideNavItem label="History" hint={hint} aria-describedby={describedBy} />
      </>,
    );
    const button = screen.getByRole("button", { name: "History" });
    expect(description(button)).toBe(described);
    if (!described) expect(button.hasAttribute("aria-describedby")).toBe(false);
  });
});
