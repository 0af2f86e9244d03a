import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Dialog } from "./Dialog";
import { IconButton } from "./IconButton";

const tooltip = () => document.querySelector(".vumo-tooltip");

describe("IconButton", () => {
  it("is named by its label and leaves the engine's own tooltip out", () => {
    render(<IconButton label="Feedback">☐</IconButton>);
    const button = screen.getByRole("button", { name: "Feedback" });
    expect(button.hasAttribute("title")).toBe(false);
    expect(button.getAttribute("type")).toBe("button");
    expect(button.classList.contains("icon-btn")).toBe(true);
  });

  it.each([
    ["the pointer leaves", (b: HTMLElement) => fireEvent.mouseLeave(b)],
    ["the button is pressed", (b: HTMLElement) => fireEvent.mouseDown(b)],
    ["a key is pressed", (b: HTMLElement) => fireEvent.keyDown(b, { key: "Enter" })],
    ["the button loses the focus", (b: HTMLElement) => fireEvent.blur(b)],
  ])("shows its label under the mouse and closes when %s", (_, close) => {
    render(<IconButton label="Delete">☐</IconButton>);
    const button = screen.getByRole("button", { name: "Delete" });
    expect(tooltip()).toBeNull();
    fireEvent.mouseEnter(button);
    expect(tooltip()?.textContent).toBe("Delete");
    expect(tooltip()?.getAttribute("aria-hidden")).toBe("true");
    close(button);
    expect(tooltip()).toBeNull();
  });

  // The dialog the button opens is never under its tooltip, also while the pointer rests there.
  it("is closed when the click it takes opens a dialog", () => {
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <IconButton label="Feedback" onClick={() => setOpen(true)}>
            ☐
          </IconButton>
          <Dialog open={open} onClose={() => setOpen(false)} title="Feedback" closeLabel="Close">
            <p>body</p>
          </Dialog>
        </>
      );
    }
    render(<Host />);
    const button = screen.getByRole("button", { name: "Feedback" });
    fireEvent.mouseEnter(button);
    expect(tooltip()).not.toBeNull();
    fireEvent.mouseDown(button);
    fireEvent.click(button);
    expect(document.querySelector("dialog")?.open).toBe(true);
    expect(tooltip()).toBeNull();
  });
});
