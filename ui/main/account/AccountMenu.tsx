// The account menu in the sidebar's footer: who is signed in, the workspace switcher, Contact us
// and Sign out.
import { Building2, Check, ChevronUp, LogOut, Mail, User } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../../shell/bridge";
import { contactPageUrl, supportEmailAddress } from "../../shell/buildSettings";
import type { OrganizationContext } from "../../shell/api";
import { shellTheme } from "../../shell/shellTheme";
import { classNames } from "../../design";
import { joinNonEmpty, looksLikeEmail } from "./accountLabels";
import { usePopover } from "./usePopover";

export type InvokeFn = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface AccountMenuProps {
  email: string;
  onLogout: () => void | Promise<void>;
  orgName?: string;
  roleLabel?: string;
  planLabel?: string;
  contexts?: OrganizationContext[];
  activeContextKey?: string;
  onSelectContext?: (key: string) => void;
  formatContextMeta?: (context: OrganizationContext) => string;
  invokeFn?: InvokeFn;
  contactUrl?: string;
  supportEmail?: string;
}

export function avatarLetter(email: string): string {
  const trimmed = email.trim();
  return (trimmed ? trimmed[0] : shellTheme.appDisplayName[0]).toUpperCase();
}

export function AccountMenu({
  email,
  onLogout,
  orgName,
  roleLabel,
  planLabel,
  contexts = [],
  activeContextKey,
  onSelectContext,
  formatContextMeta,
  invokeFn = invokeCommand,
  contactUrl,
  supportEmail = supportEmailAddress,
}: AccountMenuProps) {
  const { t } = useTranslation("desktop");
  const { open, toggle, close, containerRef, triggerRef } = usePopover();
  const [showFallback, setShowFallback] = useState(false);

  useEffect(() => {
    if (!open) setShowFallback(false);
  }, [open]);

  const hasOrganization = !!orgName && !looksLikeEmail(orgName);
  const showSwitcher = contexts.length > 1 && !!onSelectContext;
  const secondLine = hasOrganization ? joinNonEmpty([orgName, roleLabel]) : "";
  const orgMeta = joinNonEmpty([planLabel, roleLabel]);

  const contact = async () => {
    setShowFallback(false);
    try {
      await invokeFn("open_external_url", { url: contactUrl ?? contactPageUrl() });
    } catch (error) {
      console.warn("account-menu: failed to open the contact page", error);
      setShowFallback(true);
    }
  };

  return (
    <div className="account-menu" ref={containerRef} data-open={open ? "" : undefined}>
      {open ? (
        <div className="account-menu-popover" role="menu" aria-label={t("sidebar.accountMenuLabel")}>
          {!showSwitcher && hasOrganization ? (
            <>
              <div className="account-menu-org">
                <Building2 size={16} aria-hidden="true" />
                <div className="account-menu-item-text">
                  <span className="account-menu-item-name">{orgName}</span>
                  {orgMeta ? <span className="account-menu-item-meta">{orgMeta}</span> : null}
                </div>
                <Check size={16} aria-hidden="true" />
              </div>
              <div className="account-menu-separator" role="separator" />
            </>
          ) : null}
          {showSwitcher ? (
            <>
              <div role="group" aria-labelledby="account-menu-switch-heading">
                <div className="account-menu-heading" id="account-menu-switch-heading">
                  {t("sidebar.switchWorkspace")}
                </div>
                {contexts.map((context) => {
                  const active = context.key === activeContextKey;
                  const meta = formatContextMeta?.(context) ?? "";
                  const Icon = context.mode === "personal" ? User : Building2;
                  return (
                    <button
                      key={context.key}
                      type="button"
                      role="menuitemradio"
                      aria-checked={active}
                      className={classNames("account-menu-item", active && "account-menu-item--active")}
                      data-context-key={context.key}
                      onClick={() => {
                        if (!active) onSelectContext?.(context.key);
                        close(true);
                      }}
                    >
                      <Icon size={16} aria-hidden="true" />
                      <span className="account-menu-item-text">
                        <span className="account-menu-item-name">{context.name}</span>
                        {meta ? <span className="account-menu-item-meta">{meta}</span> : null}
                      </span>
                      {active ? <Check size={16} aria-hidden="true" /> : null}
                    </button>
                  );
                })}
              </div>
              <div className="account-menu-separator" role="separator" />
            </>
          ) : null}
          <button type="button" role="menuitem" className="account-menu-item" onClick={() => void contact()}>
            <Mail size={16} aria-hidden="true" />
            <span className="account-menu-item-text">{t("sidebar.contactSupport")}</span>
          </button>
          {showFallback ? (
            <div className="account-menu-fallback" role="alert">
              {t("sidebar.contactFallback", { email: supportEmail })}
            </div>
          ) : null}
          <div className="account-menu-separator" role="separator" />
          <button
            type="button"
            role="menuitem"
            className="account-menu-item account-menu-item--danger"
            onClick={() => void onLogout()}
          >
            <LogOut size={16} aria-hidden="true" />
            <span className="account-menu-item-text">{t("auth.signOutButton")}</span>
          </button>
        </div>
      ) : null}
      <button
        ref={triggerRef}
        type="button"
        className="account-menu-trigger"
        aria-label={t("sidebar.accountMenuLabel")}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <span className="account-menu-avatar" aria-hidden="true">
          {avatarLetter(email)}
        </span>
        <span className="account-menu-who">
          <span className="account-menu-email" title={hasOrganization ? email : undefined}>
            {email}
          </span>
          {secondLine ? <span className="account-menu-org-line">{secondLine}</span> : null}
        </span>
        <ChevronUp size={16} aria-hidden="true" className="account-menu-chevron" />
      </button>
    </div>
  );
}
