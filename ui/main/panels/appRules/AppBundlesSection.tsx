// The applications whose bundle id selects the rule.
import { useTranslation } from "react-i18next";
import type { PowerProfile } from "../../../integration/rules";
import { RemovableChip, RuleSection } from "./RuleSection";

export function AppBundlesSection({
  rule,
  onAdd,
  onRemove,
}: {
  rule: PowerProfile;
  onAdd: () => void;
  onRemove: (bundleId: string) => void;
}) {
  const { t } = useTranslation("desktop");
  return (
    <RuleSection
      title={t("rules.appBundlesTitle")}
      note={t("rules.appBundlesNote")}
      emptyText={t("rules.emptyAppBundles")}
      isEmpty={rule.appTriggers.length === 0}
      addLabel={t("rules.addAppBundleButton")}
      onAdd={onAdd}
    >
      <div className="term-chips">
        {rule.appTriggers.map((trigger) => (
          <RemovableChip
            key={trigger.bundleId}
            text={trigger.appName || trigger.bundleId}
            title={trigger.bundleId}
            removeLabel={t("rules.removeAppBundleLabel", { name: trigger.appName || trigger.bundleId })}
            onRemove={() => onRemove(trigger.bundleId)}
          />
        ))}
      </div>
    </RuleSection>
  );
}
