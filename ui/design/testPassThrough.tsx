// The check that a component passes further attributes through to its root element, with a given
// className last, for the case tables of the primitives and of the feature pieces.
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { expect } from "vitest";

export const extraAttributes = { "data-testid": "root", "aria-describedby": "note", className: "extra-class" } as const;

// Renders the element (given extraAttributes) and checks that its root matches `root` and carries them.
export function expectPassedThrough(element: ReactElement, root: string): void {
  const { container } = render(element);
  const rootElement = container.firstElementChild!;
  expect(rootElement.matches(root)).toBe(true);
  expect(rootElement.getAttribute("data-testid")).toBe("root");
  expect(rootElement.getAttribute("aria-describedby")).toBe("note");
  expect(rootElement.className.split(" ").at(-1)).toBe("extra-class");
}
