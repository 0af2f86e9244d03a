import { afterEach, describe, expect, it } from "vitest";
import { hiddenPageAttribute, pauseAnimationsWhileHidden } from "./hiddenPage";

let visibility: DocumentVisibilityState = "visible";
Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });

function becomes(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange"));
}

afterEach(() => {
  visibility = "visible";
});

describe("pauseAnimationsWhileHidden", () => {
  it("marks the page while its window is hidden, from the start and on every change", () => {
    visibility = "hidden";
    const uninstall = pauseAnimationsWhileHidden();
    const marked = () => document.documentElement.hasAttribute(hiddenPageAttribute);
    expect(marked()).toBe(true);
    becomes("visible");
    expect(marked()).toBe(false);
    becomes("hidden");
    expect(marked()).toBe(true);
    uninstall();
    expect(marked()).toBe(false);
    becomes("hidden");
    expect(marked()).toBe(false);
  });

  it("pauses every animation of a marked page, pseudo-elements too", () => {
    const uninstall = pauseAnimationsWhileHidden();
    const rule = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])[0] as CSSStyleRule;
    expect(rule.selectorText).toBe(
      `:root[${hiddenPageAttribute}] *, :root[${hiddenPageAttribute}] *::before, :root[${hiddenPageAttribute}] *::after`,
    );
    expect(rule.style.getPropertyValue("animation-play-state")).toBe("paused");
    expect(rule.style.getPropertyPriority("animation-play-state")).toBe("important");
    uninstall();
    expect(document.styleSheets.length).toBe(0);
  });
});
