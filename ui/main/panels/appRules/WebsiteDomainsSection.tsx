// The website domains that select the rule.
import { useTranslation } from "react-i18next";
import type { PowerProfile } from "../../../integration/rules";
import { RemovableChip, RuleSection } from "./RuleSection";

export function WebsiteDomainsSection({
  rule,
  onAdd,
  onRemove,
}: {
  rule: PowerProfile;
  onAdd: () => void;
  onRemove: (domain: string) => void;
}) {
  const { t } = useTranslation("desktop");
  return (
    <RuleSection
      title={t("rules.websiteDomainsTitle")}
      note={t("rules.websiteDomainsNote")}
      emptyText={t("rules.emptyWebsiteDomains")}
      isEmpty={rule.websiteDomains.length === 0}
      addLabel={t("rules.addWebsiteDomainButton")}
      onAdd={onAdd}
    >
      <div className="term-chips">
        {rule.websiteDomains.map((domain) => (
          <RemovableChip
            key={domain}
            text={domain}
            removeLabel={t("rules.removeWebsiteDomainLabel", { domain })}
            onRemove={() => onRemove(domain)}
          />
        ))}
      </div>
    </RuleSection>
  );
}
