import { act, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import type { OrganizationContext } from "../../shell/api";
import { createTestI18n } from "../../test/pageI18n";
import { formatContextMeta, formatPlanLabel, formatRoleLabel, joinNonEmpty } from "./accountLabels";
import { AccountMenu, type AccountMenuProps } from "./AccountMenu";

const i18n = createTestI18n("en");
const t = i18n.t.bind(i18n);

function context(key: string, extra: Partial<OrganizationContext> = {}): OrganizationContext {
  return { key, name: key, mode: "team", role: "owner", planLabel: "Team", isDefault: false, ...extra };
}

function renderMenu(props: Partial<AccountMenuProps> = {}) {
  const onLogout = vi.fn();
  const invokeFn = vi.fn(() => Promise.resolve(null as unknown));
  render(
    <I18nextProvider i18n={i18n}>
      <button type="button">outside</button>
      <AccountMenu email="ada@example.com" onLogout={onLogout} invokeFn={invokeFn} {...props} />
    </I18nextProvider>,
  );
  const trigger = screen.getByRole("button", { name: "Account menu" });
  return { trigger, onLogout, invokeFn };
}

describe("account labels", () => {
  it.each([
    ["Free", "Free"],
    ["Plus", "Plus"],
    ["Creator", "Plus"],
    ["Pro", "Pro"],
    ["Team", "Team plan"],
    ["Enterprise", "Enterprise"],
  ])("plan %s shows %s", (plan, text) => {
    expect(formatPlanLabel(t, plan)).toBe(text);
  });

  it("roles other than owner read Member; meta joins the non-empty parts", () => {
    expect(formatRoleLabel(t, "owner")).toBe("Owner");
    expect(formatRoleLabel(t, "admin")).toBe("Member");
    expect(formatContextMeta(t, context("a", { planLabel: "Pro", role: "admin" }))).toBe("Pro · Member");
    expect(joinNonEmpty([" ", "A", undefined, "B "])).toBe("A · B");
  });
});

describe("AccountMenu", () => {
  it("with one personal context holds only Contact us and Sign out, and the trigger shows the e-mail", () => {
    const { trigger } = renderMenu({ contexts: [context("personal", { mode: "personal" })] });
    expect(trigger.textContent).toBe("Aada@example.com");
    fireEvent.click(trigger);
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Contact us", "Sign out"]);
    expect(screen.queryByRole("menuitemradio")).toBeNull();
  });

  it("treats an organisation name with @ as no organisation", () => {
    const { trigger } = renderMenu({ orgName: "ada@example.com", roleLabel: "Owner" });
    expect(trigger.querySelector(".account-menu-org-line")).toBeNull();
    fireEvent.click(trigger);
    expect(document.querySelector(".account-menu-org")).toBeNull();
  });

  it("shows the organisation block without a switcher", () => {
    const { trigger } = renderMenu({ orgName: "Acme", roleLabel: "Owner", planLabel: "Team plan" });
    expect(trigger.querySelector(".account-menu-org-line")?.textContent).toBe("Acme · Owner");
    fireEvent.click(trigger);
    expect(document.querySelector(".account-menu-org")?.textContent).toBe("AcmeTeam plan · Owner");
  });

  it("switches workspace from the switcher, and the active one only closes the menu", () => {
    const onSelectContext = vi.fn();
    const contexts = [context("personal", { mode: "personal", name: "Personal" }), context("acme", { name: "Acme" })];
    const { trigger } = renderMenu({ contexts, activeContextKey: "personal", onSelectContext, orgName: "Acme" });
    fireEvent.click(trigger);
    expect(document.querySelector(".account-menu-org")).toBeNull();
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((item) => item.getAttribute("aria-checked"))).toEqual(["true", "false"]);
    fireEvent.click(items[0]);
    expect(onSelectContext).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.click(screen.getAllByRole("menuitemradio")[1]);
    expect(onSelectContext).toHaveBeenCalledWith("acme");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on Escape with the focus back on the trigger, and on a press outside", () => {
    const { trigger } = renderMenu();
    fireEvent.click(trigger);
    screen.getByRole("menuitem", { name: "Contact us" }).focus();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);

    fireEvent.click(trigger);
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("shows the support address when the browser cannot be opened, until the menu closes", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const invokeFn = vi.fn(() => Promise.reject("no browser"));
    const { trigger } = renderMenu({ invokeFn, supportEmail: "help@example.com" });
    fireEvent.click(trigger);
    await act(async () => {
      fireEvent.click(screen.getByRole("menuitem", { name: "Contact us" }));
    });
    expect(invokeFn).toHaveBeenCalledWith("open_external_url", { url: expect.stringMatching(/\/contact$/) });
    expect(screen.getByRole("alert").textContent).toBe("Couldn't open your browser — email help@example.com instead");
    fireEvent.click(trigger);
    fireEvent.click(trigger);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("signs out without closing by itself", () => {
    const { trigger, onLogout } = renderMenu();
    fireEvent.click(trigger);
    fireEvent.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(onLogout).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("menu")).toBeTruthy();
  });
});
