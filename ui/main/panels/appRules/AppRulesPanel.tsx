// The "Profiles" view: the account's app profiles in a list, the selected one in an editable pane
// (applications, websites, dictionaries in priority order, language and paste overrides), and the
// dialogs that add to it. The state and the service operations are in useAppRulesEditor.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PowerProfile } from "../../../integration/rules";
import { Button, useVumoConfirm } from "../../../design";
import { AddWebsiteDomainDialog } from "./AddWebsiteDomainDialog";
import { AppBundlesSection } from "./AppBundlesSection";
import { CreateRuleDialog } from "./CreateRuleDialog";
import { DictionariesSection } from "./DictionariesSection";
import { OverridesSection } from "./OverridesSection";
import { AddAppBundleDialog, AttachDictionaryDialog } from "./PickerDialogs";
import {
  swappingDictionaries,
  type RuleChange,
  withAppTrigger,
  withDictionary,
  withLanguage,
  withoutAppTrigger,
  withoutDictionary,
  withoutWebsiteDomain,
  withPaste,
  withWebsiteDomain,
} from "./ruleChanges";
import { RuleDetail } from "./RuleDetail";
import { RuleList } from "./RuleList";
import { useAppRulesEditor } from "./useAppRulesEditor";
import { WebsiteDomainsSection } from "./WebsiteDomainsSection";
import "./appRules.css";

export interface AppRulesPanelProps {
  // Whether the account may dictate Mandarin with Taiwanese (offers that language).
  taigiEnabled?: boolean;
}

type OpenDialog = "create" | "app" | "website" | "dictionary" | null;

export function AppRulesPanel({ taigiEnabled = false }: AppRulesPanelProps) {
  const { t } = useTranslation("desktop");
  const editor = useAppRulesEditor((key) => t(key));
  const confirm = useVumoConfirm();
  const [openDialog, setOpenDialog] = useState<OpenDialog>(null);
  // A dialog closes only itself: a save that ends after another dialog opened leaves that one.
  const closing = (which: OpenDialog) => () => setOpenDialog((current) => (current === which ? null : current));

  const { rules, selectedId, drafts } = editor;
  const selected = rules.find((rule) => rule.id === selectedId) ?? null;
  const nameOf = (rule: PowerProfile) => drafts[rule.id]?.name ?? rule.name;

  const askDelete = async (rule: PowerProfile) => {
    const confirmed = await confirm({
      title: t("rules.deleteProfileDialogTitle"),
      message: t("rules.deleteProfileDialogDescription", { name: nameOf(rule) }),
      confirmText: t("rules.deleteProfileConfirmButton"),
      cancelText: t("rules.deleteProfileCancelButton"),
    });
    if (confirmed) await editor.deleteRule(rule.id);
  };

  const usedBundleIds = new Set(rules.flatMap((rule) => rule.appTriggers.map((trigger) => trigger.bundleId)));
  const newApps = editor.detectedApps.filter((app) => !usedBundleIds.has(app.bundleId));
  // The account may hold many dictionaries: worked out once per change, not on every render.
  const attachedIds = selected?.dictionaryIds;
  const freeDictionaries = useMemo(() => {
    if (!attachedIds) return [];
    const attached = new Set(attachedIds);
    return editor.dictionaries.filter((dictionary) => !attached.has(dictionary.id));
  }, [editor.dictionaries, attachedIds]);

  const detail = (rule: PowerProfile) => {
    const change = (next: RuleChange) => void editor.updateRule(rule.id, next);
    return (
      <RuleDetail
        name={nameOf(rule)}
        description={drafts[rule.id]?.description ?? rule.description ?? ""}
        isDefault={rule.isDefault}
        onNameChange={(name) => editor.setDraft(rule.id, { name })}
        onDescriptionChange={(description) => editor.setDraft(rule.id, { description })}
        onNameLeave={() => void editor.commitDraft(rule.id, "name")}
        onDescriptionLeave={() => void editor.commitDraft(rule.id, "description")}
        onDelete={() => void askDelete(rule)}
      >
        <AppBundlesSection
          rule={rule}
          onAdd={() => setOpenDialog("app")}
          onRemove={(bundleId) => change(withoutAppTrigger(bundleId))}
        />
        <WebsiteDomainsSection
          rule={rule}
          onAdd={() => setOpenDialog("website")}
          onRemove={(domain) => change(withoutWebsiteDomain(domain))}
        />
        <DictionariesSection
          rule={rule}
          dictionaries={editor.dictionaries}
          onAttach={() => setOpenDialog("dictionary")}
          onSwap={(id, other) => change(swappingDictionaries(id, other))}
          onRemove={(id) => change(withoutDictionary(id))}
        />
        <OverridesSection
          rule={rule}
          taigiEnabled={taigiEnabled}
          onLanguageChange={(value) => change(withLanguage(value))}
          onPasteChange={(value) => change(withPaste(value))}
        />
      </RuleDetail>
    );
  };

  return (
    <div className="app-rules" data-testid="app-rules-panel">
      <div className="dpage-head">
        <div className="dpage-titles">
          <h1>{t("rules.appProfilesTitle")}</h1>
          <p className="dsub">{t("rules.appProfilesSubtitle")}</p>
        </div>
        <Button onClick={() => setOpenDialog("create")}>{t("rules.newProfileButton")}</Button>
      </div>

      {editor.loaded && rules.length === 0 ? (
        <p className="empty">{t("rules.emptyProfiles")}</p>
      ) : rules.length > 0 ? (
        <div className="md-layout">
          <RuleList rules={rules} selectedId={selectedId} nameOf={nameOf} onSelect={editor.select} />
          <div className="md-detail">
            {selected ? detail(selected) : <p className="empty">{t("rules.emptyDetailPane")}</p>}
          </div>
        </div>
      ) : null}

      {editor.error ? (
        <p className="alert show" role="alert">
          {editor.error}
        </p>
      ) : null}

      <CreateRuleDialog open={openDialog === "create"} onClose={closing("create")} onCreate={editor.createRule} />
      <AddAppBundleDialog
        open={openDialog === "app" && selected !== null}
        onClose={closing("app")}
        choices={newApps}
        onPick={(app) => (selected ? editor.updateRule(selected.id, withAppTrigger(app)) : Promise.resolve(false))}
      />
      <AddWebsiteDomainDialog
        rule={selected}
        open={openDialog === "website"}
        onClose={closing("website")}
        onAdd={(rule, domain) => editor.updateRule(rule.id, withWebsiteDomain(domain))}
      />
      <AttachDictionaryDialog
        open={openDialog === "dictionary" && selected !== null}
        onClose={closing("dictionary")}
        choices={freeDictionaries}
        onPick={(dictionary) =>
          selected ? editor.updateRule(selected.id, withDictionary(dictionary.id)) : Promise.resolve(false)
        }
      />
    </div>
  );
}
