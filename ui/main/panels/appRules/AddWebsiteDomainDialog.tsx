// The "Add website domain" dialog: a domain or URL, normalised before it is added. A domain the
// rule already has just closes the dialog; closing it any way clears the text and the error.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { normalizeWebsiteDomain, type PowerProfile } from "../../../integration/rules";
import { Button, Dialog, Field, Input } from "../../../design";
import { hasWebsiteDomain } from "./ruleChanges";

export function AddWebsiteDomainDialog({
  rule,
  open,
  onClose,
  onAdd,
}: {
  rule: PowerProfile | null;
  open: boolean;
  onClose: () => void;
  // Resolves whether the rule was saved with the domain; the dialog stays open otherwise.
  onAdd: (rule: PowerProfile, domain: string) => Promise<boolean>;
}) {
  const { t } = useTranslation("desktop");
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);

  const close = () => {
    setText("");
    setError(null);
    onClose();
  };
  const submit = async (target: PowerProfile) => {
    const domain = normalizeWebsiteDomain(text);
    if (domain === null) {
      setError(t("rules.invalidWebsiteDomainError"));
      return;
    }
    if (hasWebsiteDomain(target, domain) || (await onAdd(target, domain))) close();
  };

  return (
    <Dialog
      open={open && rule !== null}
      onClose={close}
      title={t("rules.addWebsiteDomainDialogLabel")}
      subtitle={t("rules.addWebsiteDomainDialogDescription")}
      closeLabel={t("common:dismiss")}
    >
      <form
        className="rules-dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (rule) void submit(rule);
        }}
      >
        <Field label={t("rules.websiteDomainInputLabel")} htmlFor="addWebsiteDomain" error={error ?? undefined}>
          <Input
            id="addWebsiteDomain"
            placeholder={t("rules.websiteDomainInputPlaceholder")}
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
        </Field>
        <Button type="submit" className="btn-block">
          {t("rules.addWebsiteDomainConfirmButton")}
        </Button>
      </form>
    </Dialog>
  );
}
