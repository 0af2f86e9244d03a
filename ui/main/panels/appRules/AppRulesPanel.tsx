// The "Profiles" view: the account's app rules in a list, the selected one in an editable pane
// (applications, websites, dictionaries in priority order, language and paste overrides), and the
// dialogs that add to it.
import { ArrowDown, ArrowUp, Trash2, X } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { normalizeWebsiteDomain, type PowerProfile } from "../../../integration/rules";
import { Button, Dialog, Field, Input, Select, useVumoConfirm } from "../../components";
import { TranscriptionLanguageSelect } from "../../settings/LanguageSelects";
import { renumberTriggers, useAppRulesEditor } from "./useAppRulesEditor";
import "./appRules.css";

export interface AppRulesPanelProps {
  // Whether the account may dictate Mandarin with Taiwanese (offers that language).
  taigiEnabled?: boolean;
}

function leaveOnEnter(event: KeyboardEvent<HTMLInputElement>) {
  if (event.key === "Enter") event.currentTarget.blur();
}

export function AppRulesPanel({ taigiEnabled = false }: AppRulesPanelProps) {
  const { t } = useTranslation("desktop");
  const editor = useAppRulesEditor((key) => t(key));
  const confirm = useVumoConfirm();

  const [createOpen, setCreateOpen] = useState(false);
  const [createName, setCreateName] = useState("");
  const [createDescription, setCreateDescription] = useState("");
  const [createError, setCreateError] = useState<string | null>(null);
  const [appDialogOpen, setAppDialogOpen] = useState(false);
  const [websiteOpen, setWebsiteOpen] = useState(false);
  const [websiteText, setWebsiteText] = useState("");
  const [websiteError, setWebsiteError] = useState<string | null>(null);
  const [dictionaryDialogOpen, setDictionaryDialogOpen] = useState(false);
  const createNameRef = useRef<HTMLInputElement>(null);

  const { rules, selectedId, drafts } = editor;
  const selected = rules.find((rule) => rule.id === selectedId) ?? null;
  const nameOf = (rule: PowerProfile) => drafts[rule.id]?.name ?? rule.name;

  const closeCreate = () => {
    setCreateOpen(false);
    setCreateName("");
    setCreateDescription("");
    setCreateError(null);
  };
  const submitCreate = async () => {
    const name = createName.trim();
    if (!name) {
      setCreateError(t("rules.profileNameRequiredError"));
      return;
    }
    setCreateError(null);
    if (await editor.createRule(name, createDescription.trim())) closeCreate();
  };

  const closeWebsite = () => {
    setWebsiteOpen(false);
    setWebsiteText("");
    setWebsiteError(null);
  };
  const submitWebsite = async (rule: PowerProfile) => {
    const domain = normalizeWebsiteDomain(websiteText);
    if (domain === null) {
      setWebsiteError(t("rules.invalidWebsiteDomainError"));
      return;
    }
    if (rule.websiteDomains.some((entry) => entry === domain || normalizeWebsiteDomain(entry) === domain)) {
      closeWebsite();
      return;
    }
    const ok = await editor.updateRule(rule.id, (r) => ({ ...r, websiteDomains: [...r.websiteDomains, domain] }));
    if (ok) closeWebsite();
  };

  const askDelete = async (rule: PowerProfile) => {
    const name = nameOf(rule);
    const confirmed = await confirm({
      title: t("rules.deleteProfileDialogTitle"),
      message: t("rules.deleteProfileDialogDescription", { name }),
      confirmText: t("rules.deleteProfileConfirmButton"),
      cancelText: t("rules.deleteProfileCancelButton"),
    });
    if (confirmed) await editor.deleteRule(rule.id);
  };

  const usedBundleIds = new Set(rules.flatMap((rule) => rule.appTriggers.map((trigger) => trigger.bundleId)));
  const newApps = editor.detectedApps.filter((app) => !usedBundleIds.has(app.bundleId));
  const dictionaryName = new Map(editor.dictionaries.map((dictionary) => [dictionary.id, dictionary.name]));

  const detail = (rule: PowerProfile) => {
    const attached = rule.dictionaryIds.filter((id) => dictionaryName.has(id));
    const moveDictionary = (id: number, step: -1 | 1) => {
      const at = attached.indexOf(id);
      const other = attached[at + step];
      if (other === undefined) return;
      void editor.updateRule(rule.id, (r) => {
        const ids = [...r.dictionaryIds];
        const i = ids.indexOf(id);
        const j = ids.indexOf(other);
        [ids[i], ids[j]] = [ids[j], ids[i]];
        return { ...r, dictionaryIds: ids };
      });
    };
    const description = drafts[rule.id]?.description ?? rule.description ?? "";
    const paste = rule.overrides.pasteAfterTranscription;
    return (
      <>
        <div className="md-head">
          <input
            className="md-title"
            aria-label={t("rules.profileNameAriaLabel")}
            value={nameOf(rule)}
            onChange={(event) => editor.setDraft(rule.id, { name: event.target.value })}
            onBlur={() => void editor.commitDraft(rule.id, "name")}
            onKeyDown={leaveOnEnter}
          />
          {rule.isDefault ? null : (
            <button
              type="button"
              className="icon-btn"
              title={t("rules.deleteProfileTrashLabel", { name: nameOf(rule) })}
              aria-label={t("rules.deleteProfileTrashLabel", { name: nameOf(rule) })}
              onClick={() => void askDelete(rule)}
            >
              <Trash2 aria-hidden="true" />
            </button>
          )}
        </div>
        <input
          className="inline-edit"
          aria-label={t("rules.profileDescriptionAriaLabel")}
          placeholder={t("rules.optionalDescriptionPlaceholder")}
          value={description}
          onChange={(event) => editor.setDraft(rule.id, { description: event.target.value })}
          onBlur={() => void editor.commitDraft(rule.id, "description")}
          onKeyDown={leaveOnEnter}
        />
        <hr className="md-sep" />

        <section className="dsec" aria-label={t("rules.appBundlesTitle")}>
          <h2 className="dsec-title">{t("rules.appBundlesTitle")}</h2>
          <p className="dsec-note">{t("rules.appBundlesNote")}</p>
          {rule.appTriggers.length === 0 ? (
            <p className="empty">{t("rules.emptyAppBundles")}</p>
          ) : (
            <div className="term-chips">
              {rule.appTriggers.map((trigger) => (
                <span className="chip" key={trigger.bundleId} title={trigger.bundleId}>
                  {trigger.appName || trigger.bundleId}
                  <button
                    type="button"
                    aria-label={t("rules.removeAppBundleLabel", { name: trigger.appName || trigger.bundleId })}
                    onClick={() =>
                      void editor.updateRule(rule.id, (r) => ({
                        ...r,
                        appTriggers: renumberTriggers(r.appTriggers.filter((item) => item.bundleId !== trigger.bundleId)),
                      }))
                    }
                  >
                    <X aria-hidden="true" size={12} />
                  </button>
                </span>
              ))}
            </div>
          )}
          <Button variant="secondary" size="sm" onClick={() => setAppDialogOpen(true)}>
            {t("rules.addAppBundleButton")}
          </Button>
        </section>

        <section className="dsec" aria-label={t("rules.websiteDomainsTitle")}>
          <h2 className="dsec-title">{t("rules.websiteDomainsTitle")}</h2>
          <p className="dsec-note">{t("rules.websiteDomainsNote")}</p>
          {rule.websiteDomains.length === 0 ? (
            <p className="empty">{t("rules.emptyWebsiteDomains")}</p>
          ) : (
            <div className="term-chips">
              {rule.websiteDomains.map((domain) => (
                <span className="chip" key={domain}>
                  {domain}
                  <button
                    type="button"
                    aria-label={t("rules.removeWebsiteDomainLabel", { domain })}
                    onClick={() =>
                      void editor.updateRule(rule.id, (r) => ({
                        ...r,
                        websiteDomains: r.websiteDomains.filter((entry) => entry !== domain),
                      }))
                    }
                  >
                    <X aria-hidden="true" size={12} />
                  </button>
                </span>
              ))}
            </div>
          )}
          <Button variant="secondary" size="sm" onClick={() => setWebsiteOpen(true)}>
            {t("rules.addWebsiteDomainButton")}
          </Button>
        </section>

        <section className="dsec" aria-label={t("rules.dictionariesTitle")}>
          <h2 className="dsec-title">{t("rules.dictionariesTitle")}</h2>
          <p className="dsec-note">{t("rules.dictionariesNote")}</p>
          {attached.length === 0 ? (
            <p className="empty">{t("rules.emptyDictionaries")}</p>
          ) : (
            <ol className="drows">
              {attached.map((id, index) => {
                const name = dictionaryName.get(id) ?? "";
                return (
                  <li className="drow" key={id}>
                    <span className="drow-name">{`${index + 1}. ${name}`}</span>
                    <span className="drow-acts">
                      <button
                        type="button"
                        className="ord-btn"
                        aria-label={t("rules.moveDictionaryUpLabel", { name })}
                        disabled={index === 0}
                        onClick={() => moveDictionary(id, -1)}
                      >
                        <ArrowUp aria-hidden="true" size={14} />
                      </button>
                      <button
                        type="button"
                        className="ord-btn"
                        aria-label={t("rules.moveDictionaryDownLabel", { name })}
                        disabled={index === attached.length - 1}
                        onClick={() => moveDictionary(id, 1)}
                      >
                        <ArrowDown aria-hidden="true" size={14} />
                      </button>
                      <button
                        type="button"
                        className="ord-btn"
                        aria-label={t("rules.removeDictionaryLabel", { name })}
                        onClick={() =>
                          void editor.updateRule(rule.id, (r) => ({
                            ...r,
                            dictionaryIds: r.dictionaryIds.filter((item) => item !== id),
                          }))
                        }
                      >
                        <X aria-hidden="true" size={14} />
                      </button>
                    </span>
                  </li>
                );
              })}
            </ol>
          )}
          <Button variant="secondary" size="sm" onClick={() => setDictionaryDialogOpen(true)}>
            {t("rules.attachDictionaryButton")}
          </Button>
        </section>

        <section className="dsec" aria-label={t("rules.overridesTitle")}>
          <h2 className="dsec-title">{t("rules.overridesTitle")}</h2>
          <div className="set-row">
            <span className="lbl">{t("rules.languageOverride")}</span>
            <TranscriptionLanguageSelect
              ariaLabel={t("rules.profileLanguageAriaLabel")}
              includeDefault
              taigiEnabled={taigiEnabled}
              value={rule.overrides.language ?? ""}
              onChange={(value) =>
                void editor.updateRule(rule.id, (r) => ({
                  ...r,
                  overrides: { ...r.overrides, language: value === "" ? null : value },
                }))
              }
            />
          </div>
          <div className="set-row">
            <span className="lbl">
              {t("rules.pasteAfterTranscriptionOverride")}
              <span className="desc">{t("rules.pasteAfterTranscriptionOverrideNote")}</span>
            </span>
            <Select
              aria-label={t("rules.profilePasteAriaLabel")}
              value={paste === null ? "" : String(paste)}
              options={[
                { value: "", label: t("rules.overrideDefault") },
                { value: "true", label: t("rules.overrideOn") },
                { value: "false", label: t("rules.overrideOff") },
              ]}
              onValueChange={(value) =>
                void editor.updateRule(rule.id, (r) => ({
                  ...r,
                  overrides: { ...r.overrides, pasteAfterTranscription: value === "" ? null : value === "true" },
                }))
              }
            />
          </div>
        </section>
      </>
    );
  };

  return (
    <div className="app-rules" data-testid="app-rules-panel">
      <div className="dpage-head">
        <div className="dpage-titles">
          <h1>{t("rules.appProfilesTitle")}</h1>
          <p className="dsub">{t("rules.appProfilesSubtitle")}</p>
        </div>
        <Button onClick={() => setCreateOpen(true)}>{t("rules.newProfileButton")}</Button>
      </div>

      {editor.loaded && rules.length === 0 ? (
        <p className="empty">{t("rules.emptyProfiles")}</p>
      ) : rules.length > 0 ? (
        <div className="md-layout">
          <div className="md-list">
            {rules.map((rule) => (
              <button
                type="button"
                key={rule.id}
                className={rule.id === selectedId ? "md-item sel" : "md-item"}
                aria-current={rule.id === selectedId ? "true" : undefined}
                onClick={() => editor.select(rule.id)}
              >
                <span className="md-item-name">{nameOf(rule)}</span>
                {rule.isDefault ? <span className="tag">{t("rules.defaultBadge")}</span> : null}
              </button>
            ))}
          </div>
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

      <Dialog
        open={createOpen}
        onClose={closeCreate}
        title={t("rules.createProfileDialogLabel")}
        subtitle={t("rules.createProfileDialogDescription")}
        closeLabel={t("common:dismiss")}
        initialFocusRef={createNameRef}
      >
        <form
          className="rules-dialog-form"
          onSubmit={(event) => {
            event.preventDefault();
            void submitCreate();
          }}
        >
          <Field label={t("rules.nameLabel")} htmlFor="createProfileName" error={createError ?? undefined}>
            <Input
              id="createProfileName"
              ref={createNameRef}
              aria-label={t("rules.profileNameAriaLabel")}
              maxLength={30}
              value={createName}
              onChange={(event) => setCreateName(event.target.value)}
            />
          </Field>
          <Field label={t("rules.descriptionLabel")} htmlFor="createProfileDescription">
            <Input
              id="createProfileDescription"
              aria-label={t("rules.profileDescriptionAriaLabel")}
              maxLength={60}
              value={createDescription}
              onChange={(event) => setCreateDescription(event.target.value)}
            />
          </Field>
          <Button type="submit" className="btn-block">
            {t("rules.createProfileConfirmLabel")}
          </Button>
        </form>
      </Dialog>

      <Dialog
        open={appDialogOpen && selected !== null}
        onClose={() => setAppDialogOpen(false)}
        title={t("rules.addAppBundleDialogLabel")}
        subtitle={t("rules.addAppBundleDialogDescription")}
        closeLabel={t("common:dismiss")}
      >
        {newApps.length === 0 ? (
          <p className="empty">{t("rules.emptyDetectedApps")}</p>
        ) : (
          <div className="pick-list">
            {newApps.map((app) => (
              <button
                type="button"
                key={app.bundleId}
                className="pick-row"
                aria-label={t("rules.selectAppBundleLabel", { bundleId: app.bundleId })}
                onClick={async () => {
                  if (!selected) return;
                  const ok = await editor.updateRule(selected.id, (r) => ({
                    ...r,
                    appTriggers: renumberTriggers([...r.appTriggers, { appName: app.appName, bundleId: app.bundleId, sortOrder: 0 }]),
                  }));
                  if (ok) setAppDialogOpen(false);
                }}
              >
                <span className="pick-name">{app.appName}</span>
                <span className="meta">{app.bundleId}</span>
              </button>
            ))}
          </div>
        )}
      </Dialog>

      <Dialog
        open={websiteOpen && selected !== null}
        onClose={closeWebsite}
        title={t("rules.addWebsiteDomainDialogLabel")}
        subtitle={t("rules.addWebsiteDomainDialogDescription")}
        closeLabel={t("common:dismiss")}
      >
        <form
          className="rules-dialog-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (selected) void submitWebsite(selected);
          }}
        >
          <Field label={t("rules.websiteDomainInputLabel")} htmlFor="addWebsiteDomain" error={websiteError ?? undefined}>
            <Input
              id="addWebsiteDomain"
              placeholder={t("rules.websiteDomainInputPlaceholder")}
              value={websiteText}
              onChange={(event) => setWebsiteText(event.target.value)}
            />
          </Field>
          <Button type="submit" className="btn-block">
            {t("rules.addWebsiteDomainConfirmButton")}
          </Button>
        </form>
      </Dialog>

      <Dialog
        open={dictionaryDialogOpen && selected !== null}
        onClose={() => setDictionaryDialogOpen(false)}
        title={t("rules.addDictionaryDialogLabel")}
        subtitle={t("rules.addDictionaryDialogDescription")}
        closeLabel={t("common:dismiss")}
      >
        {selected && editor.dictionaries.filter((d) => !selected.dictionaryIds.includes(d.id)).length > 0 ? (
          <div className="pick-list">
            {editor.dictionaries
              .filter((d) => !selected.dictionaryIds.includes(d.id))
              .map((dictionary) => (
                <button
                  type="button"
                  key={dictionary.id}
                  className="pick-row"
                  aria-label={t("rules.selectDictionaryLabel", { name: dictionary.name })}
                  onClick={async () => {
                    const ok = await editor.updateRule(selected.id, (r) => ({
                      ...r,
                      dictionaryIds: [...r.dictionaryIds, dictionary.id],
                    }));
                    if (ok) setDictionaryDialogOpen(false);
                  }}
                >
                  <span className="pick-name">{dictionary.name}</span>
                </button>
              ))}
          </div>
        ) : (
          <p className="empty">{t("rules.emptyAvailableDictionaries")}</p>
        )}
      </Dialog>
    </div>
  );
}
