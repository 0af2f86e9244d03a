// The "Create profile" dialog: a name (required, trimmed) and an optional description. Closing it
// any way clears both and the error; it closes by itself once the rule was created.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Dialog, Field, Input } from "../../../design";

export function CreateRuleDialog({
  open,
  onClose,
  onCreate,
}: {
  open: boolean;
  onClose: () => void;
  // Resolves whether the rule was created; the dialog stays open otherwise.
  onCreate: (name: string, description: string) => Promise<boolean>;
}) {
  const { t } = useTranslation("desktop");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [error, setError] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);

  const close = () => {
    setName("");
    setDescription("");
    setError(null);
    onClose();
  };
  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed) {
      setError(t("rules.profileNameRequiredError"));
      return;
    }
    setError(null);
    if (await onCreate(trimmed, description.trim())) close();
  };

  return (
    <Dialog
      open={open}
      onClose={close}
      title={t("rules.createProfileDialogLabel")}
      subtitle={t("rules.createProfileDialogDescription")}
      closeLabel={t("common:dismiss")}
      initialFocusRef={nameRef}
    >
      <form
        className="rules-dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <Field label={t("rules.nameLabel")} htmlFor="createProfileName" error={error ?? undefined}>
          <Input
            id="createProfileName"
            ref={nameRef}
            aria-label={t("rules.profileNameAriaLabel")}
            maxLength={30}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </Field>
        <Field label={t("rules.descriptionLabel")} htmlFor="createProfileDescription">
          <Input
            id="createProfileDescription"
            aria-label={t("rules.profileDescriptionAriaLabel")}
            maxLength={60}
            value={description}
            onChange={(event) => setDescription(event.target.value)}
          />
        </Field>
        <Button type="submit" className="btn-block">
          {t("rules.createProfileConfirmLabel")}
        </Button>
      </form>
    </Dialog>
  );
}
