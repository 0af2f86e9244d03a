import { act, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { createTestI18n } from "../../test/pageI18n";
import { LoginForm } from "./LoginForm";

describe("LoginForm focus", () => {
  it("gives the keyboard to the code field when it appears, also after another address", async () => {
    let answer: (ok: boolean) => void = () => undefined;
    const requestOtp = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    render(
      <I18nextProvider i18n={createTestI18n("en")}>
        <LoginForm error={null} requestOtp={requestOtp} verifyOtp={vi.fn(async () => false)} clearError={() => undefined} />
      </I18nextProvider>,
    );
    for (const address of ["a@example.com", "b@example.com"]) {
      const email = screen.getByLabelText("Email");
      expect(document.activeElement).toBe(email);
      fireEvent.change(email, { target: { value: address } });
      fireEvent.submit(email.closest("form")!);
      // While the code is requested the address field is disabled and loses the focus.
      expect(email).toHaveProperty("disabled", true);
      (email as HTMLInputElement).blur();
      await act(async () => answer(true));
      expect(document.activeElement).toBe(screen.getByLabelText("Verification code"));
      fireEvent.click(screen.getByRole("button", { name: "Use a different email" }));
    }
    expect(requestOtp).toHaveBeenCalledTimes(2);
  });
});
