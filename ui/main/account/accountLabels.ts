// Display texts of the account menu's organisation contexts.
import type { TFunction } from "i18next";
import type { OrganizationContext } from "../../shell/api";

export function joinNonEmpty(parts: (string | null | undefined)[]): string {
  return parts
    .map((part) => (part ?? "").trim())
    .filter((part) => part.length > 0)
    .join(" · ");
}

export function looksLikeEmail(text: string): boolean {
  return text.includes("@");
}

export function formatRoleLabel(t: TFunction, role: string): string {
  return role === "owner" ? t("desktop:team.roleOwner") : t("desktop:team.roleMember");
}

const planKeys: Record<string, string> = {
  Free: "desktop:team.planFree",
  Plus: "desktop:team.planCreator",
  Creator: "desktop:team.planCreator",
  Pro: "desktop:team.planPro",
  Team: "desktop:team.planTeam",
};

export function formatPlanLabel(t: TFunction, planLabel: string | null | undefined): string | undefined {
  if (planLabel === null || planLabel === undefined) return undefined;
  const key = Object.prototype.hasOwnProperty.call(planKeys, planLabel) ? planKeys[planLabel] : undefined;
  return key ? t(key) : planLabel;
}

export function formatContextMeta(t: TFunction, context: OrganizationContext): string {
  return joinNonEmpty([formatPlanLabel(t, context.planLabel || null), context.role ? formatRoleLabel(t, context.role) : ""]);
}

// What the trigger row and the organisation block show for the active context.
export function activeContextLabels(t: TFunction, active: OrganizationContext | undefined) {
  const team = active?.mode === "team";
  return {
    orgName: team ? active?.name : undefined,
    roleLabel: team && active?.role ? formatRoleLabel(t, active.role) : undefined,
    planLabel: team && active?.planLabel ? formatPlanLabel(t, active.planLabel) : undefined,
  };
}
