// The two dialogs that add by picking from a list: a detected application not yet a trigger of
// any rule, and a dictionary not yet attached to the selected rule. Each closes once the pick
// was saved.
import { useTranslation } from "react-i18next";
import type { DetectedApp } from "../../../integration/rules";
import { Button, Dialog, useRevealedCount } from "../../../design";
import type { DictionaryChoice } from "./dictionaryChoices";

interface PickerDialogProps<T> {
  open: boolean;
  onClose: () => void;
  choices: readonly T[];
  // Resolves whether the rule was saved with the pick.
  onPick: (choice: T) => Promise<boolean>;
}

export function AddAppBundleDialog({ open, onClose, choices, onPick }: PickerDialogProps<DetectedApp>) {
  const { t } = useTranslation("desktop");
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title={t("rules.addAppBundleDialogLabel")}
      subtitle={t("rules.addAppBundleDialogDescription")}
      closeLabel={t("common:dismiss")}
    >
      {choices.length === 0 ? (
        <p className="empty">{t("rules.emptyDetectedApps")}</p>
      ) : (
        <div className="pick-list">
          {choices.map((app) => (
            <button
              type="button"
              key={app.bundleId}
              className="pick-row"
              aria-label={t("rules.selectAppBundleLabel", { bundleId: app.bundleId })}
              onClick={async () => {
                if (await onPick(app)) onClose();
              }}
            >
              <span className="pick-name">{app.appName}</span>
              <span className="meta">{app.bundleId}</span>
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}

export function AttachDictionaryDialog({ open, onClose, choices, onPick }: PickerDialogProps<DictionaryChoice>) {
  const { t } = useTranslation("desktop");
  const revealed = useRevealedCount(choices.length);
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title={t("rules.addDictionaryDialogLabel")}
      subtitle={t("rules.addDictionaryDialogDescription")}
      closeLabel={t("common:dismiss")}
    >
      {choices.length > 0 ? (
        <div className="pick-list">
          {choices.slice(0, revealed.shown).map((dictionary) => (
            <button
              type="button"
              key={dictionary.id}
              className="pick-row"
              aria-label={t("rules.selectDictionaryLabel", { name: dictionary.name })}
              onClick={async () => {
                if (await onPick(dictionary)) onClose();
              }}
            >
              <span className="pick-name">{dictionary.name}</span>
            </button>
          ))}
          {revealed.hasMore ? (
            <Button variant="ghost" size="sm" ref={revealed.endRef} onClick={revealed.more}>
              {t("common:showMore")}
            </Button>
          ) : null}
        </div>
      ) : (
        <p className="empty">{t("rules.emptyAvailableDictionaries")}</p>
      )}
    </Dialog>
  );
}
