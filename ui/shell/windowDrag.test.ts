import { afterEach, describe, expect, it } from "vitest";
import { setBridgeTransport } from "./bridge";
import { installWindowDrag } from "./windowDrag";

afterEach(() => {
  setBridgeTransport(null);
  document.body.innerHTML = "";
});

describe("installWindowDrag", () => {
  it.each([
    ["the strip, primary button", "#strip", 0, ["plugin:window|start_dragging"]],
    ["the strip, second press of a double click", "#strip", 0, ["plugin:window|internal_toggle_maximize"], 2],
    ["a child of the strip", "#inside", 0, ["plugin:window|start_dragging"]],
    ["the strip, secondary button", "#strip", 2, []],
    ["content outside the strip", "#content", 0, []],
  ] as [string, string, number, string[], number?][])("%s", (_name, selector, button, expected, detail = 1) => {
    const calls: string[] = [];
    setBridgeTransport({
      invoke: (cmd) => {
        calls.push(cmd);
        return Promise.resolve(null);
      },
      listen: () => Promise.resolve(() => undefined),
    });
    document.body.innerHTML = '<div id="strip" data-window-drag=""><span id="inside"></span></div><p id="content"></p>';
    const uninstall = installWindowDrag();
    document.querySelector(selector)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button, detail }));
    uninstall();
    document.querySelector(selector)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button }));
    expect(calls).toEqual(expected);
  });
});
