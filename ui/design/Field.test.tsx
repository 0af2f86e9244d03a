import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Button, buttonVariants } from "./Button";
import { Field } from "./Field";
import { Input } from "./Input";
import { Switch } from "./Switch";

describe("Field", () => {
  it("shows the error instead of the hint and describes its input by the error", () => {
    render(
      <Field label="Name" htmlFor="name" error="Required" hint="Your full name" errorId="name-err">
        <Input />
      </Field>,
    );
    const input = screen.getByLabelText("Name");
    expect(screen.queryByText("Your full name")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Required");
    expect(input.id).toBe("name");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.getAttribute("aria-describedby")).toBe("name-err");
  });

  it("describes its input by the hint without an error, merging the input's own ids", () => {
    render(
      <Field label="Name" hint="Your full name" hintId="h">
        <Input aria-describedby="own h" />
      </Field>,
    );
    const input = screen.getByRole("textbox");
    expect(input.getAttribute("aria-describedby")).toBe("own h");
    expect(input.hasAttribute("aria-invalid")).toBe(false);
    // Without htmlFor the label is bound through its generated id.
    expect(input.getAttribute("aria-labelledby")).toBe(screen.getByText("Name").id);
  });
});

describe("Button and Switch", () => {
  it("a button is of type button unless told, and keeps the caller's class", () => {
    render(<Button className="px-2">Go</Button>);
    const button = screen.getByRole("button");
    expect(button.getAttribute("type")).toBe("button");
    expect(button.dataset.buttonVariant).toBe("primary");
    expect(button.className).toBe("px-2");
  });

  it("a button's variant and size are data for any element", () => {
    render(<Button variant="ghost" size="sm">Go</Button>);
    const { dataset } = screen.getByRole("button");
    expect({ ...dataset }).toEqual({ ui: "button", buttonVariant: "ghost", buttonSize: "sm" });
    expect(buttonVariants("secondary", "control")).toEqual({
      "data-ui": "button",
      "data-button-variant": "secondary",
      "data-button-size": "control",
    });
  });

  it("a disabled switch does not report a change", () => {
    const onChange = vi.fn();
    render(<Switch checked={false} disabled onChange={onChange} aria-label="Auto" />);
    fireEvent.click(screen.getByRole("switch"));
    expect(onChange).not.toHaveBeenCalled();
  });
});
