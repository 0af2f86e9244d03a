import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { useVumoConfirm, VumoConfirmProvider, type ConfirmFunction, type ConfirmOptions } from "./VumoConfirm";

function options(title: string, extra: Partial<ConfirmOptions> = {}): ConfirmOptions {
  return { title, message: `${title} message`, confirmText: "Delete", cancelText: "Keep", ...extra };
}

function setup() {
  let confirm: ConfirmFunction | null = null;
  function Grab() {
    confirm = useVumoConfirm();
    return null;
  }
  render(
    <VumoConfirmProvider>
      <Grab />
    </VumoConfirmProvider>,
  );
  const ask = (o: ConfirmOptions) => {
    let promise!: Promise<boolean>;
    act(() => {
      promise = confirm!(o);
    });
    const settled: { value?: boolean } = {};
    promise.then((value) => (settled.value = value));
    return settled;
  };
  return { ask };
}

const flush = () => act(async () => {});
const dialog = () => document.querySelector("[data-vumo-confirm]") as HTMLDialogElement;

describe("VumoConfirmProvider", () => {
  it("shows queued requests one after the other and answers them in order", async () => {
    const { ask } = setup();
    const first = ask(options("First"));
    const second = ask(options("Second"));
    expect(screen.getByRole("heading").textContent).toBe("First");

    fireEvent.click(screen.getByText("Delete"));
    await flush();
    expect(first.value).toBe(true);
    expect(second.value).toBeUndefined();
    expect(screen.getByRole("heading").textContent).toBe("Second");

    fireEvent.click(screen.getByText("Keep"));
    await flush();
    expect(second.value).toBe(false);
    expect(dialog().open).toBe(false);
  });

  it("answers one request for a double click on the confirm button", async () => {
    const { ask } = setup();
    const first = ask(options("First"));
    const second = ask(options("Second"));
    const button = screen.getByText("Delete");
    fireEvent.click(button, { detail: 1 });
    fireEvent.click(screen.getByText("Delete"), { detail: 2 });
    await flush();
    expect(first.value).toBe(true);
    expect(second.value).toBeUndefined();
    expect(screen.getByRole("heading").textContent).toBe("Second");
  });

  it("swallows a held Enter or Escape so one request is answered", async () => {
    const { ask } = setup();
    const first = ask(options("First", { defaultFocus: "confirm" }));
    const second = ask(options("Second"));
    fireEvent.keyDown(document.activeElement!, { key: "Enter", repeat: true });
    fireEvent.keyDown(document.activeElement!, { key: "Escape", repeat: true });
    await flush();
    expect(first.value).toBeUndefined();
    expect(screen.getByRole("heading").textContent).toBe("First");

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await flush();
    expect(first.value).toBe(false);
    expect(second.value).toBeUndefined();
  });

  it("answers false for a click on the backdrop area", async () => {
    const { ask } = setup();
    const first = ask(options("First"));
    fireEvent.click(dialog());
    await flush();
    expect(first.value).toBe(false);
  });

  it.each([
    ["confirm", "Delete"],
    ["cancel", "Keep"],
    [undefined, "Keep"],
  ] as const)("focuses the button named by defaultFocus %s", (defaultFocus, text) => {
    const { ask } = setup();
    ask(options("First", { defaultFocus }));
    expect(document.activeElement?.textContent).toBe(text);
  });

  it("names the dialog by its title and describes it by the message only when there is one", () => {
    const { ask } = setup();
    ask(options("First"));
    expect(dialog().getAttribute("aria-labelledby")).toBe("vumo-confirm-title");
    expect(dialog().getAttribute("aria-describedby")).toBe("vumo-confirm-message");
    fireEvent.click(screen.getByText("Keep"));
    ask(options("Second", { message: "" }));
    expect(dialog().hasAttribute("aria-describedby")).toBe(false);
    expect(document.getElementById("vumo-confirm-message")).toBeNull();
  });

  it("throws outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useVumoConfirm())).toThrow(
      "useVumoConfirm must be used within a VumoConfirmProvider",
    );
  });
});
