import { fitTextArea } from "./TextArea";

function box(scrollHeight: number): HTMLTextAreaElement {
  const element = document.createElement("textarea");
  element.style.cssText = "box-sizing: border-box; font-size: 14px; line-height: 20px; padding: 9px 12px; border: 1px solid";
  Object.defineProperty(element, "scrollHeight", { get: () => scrollHeight });
  document.body.append(element);
  return element;
}

describe("fitTextArea", () => {
  it.each([
    ["not laid out yet: left to its rows", 0, "auto", ""],
    ["empty: one line with its padding and border", 18, "40px", "hidden"],
    ["three lines", 78, "80px", "hidden"],
    ["past the last row: the limit, scrolling", 500, "100px", "auto"],
  ])("%s", (_name, scrollHeight, height, overflow) => {
    const element = box(scrollHeight);
    fitTextArea(element, 4);
    expect([element.style.height, element.style.overflowY]).toEqual([height, overflow]);
  });
});
