// The "Create new dictionary" dialog: a name (required, trimmed) and an optional description. It
// closes at once on submit; a create the service refuses brings it back with what was typed.
// Closing it any way clears both fields and the error.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button, Dialog, Field, Input } from "../../../design";
import { maxNewDictionaryDescriptionLength, maxNewDictionaryNameLength } from "./dictionaryLimits";

export function CreateDictionaryDialog({
  open,
  setOpen,
  onCreate,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  // Resolves false when the service refused the new dictionary.
  onCreate: (name: string, description: string) => Promise<boolean> | unknown;
}) {
  const { t } = useTranslation(["desktop", "common"]);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [nameError, setNameError] = useState<string | null>(null);

  const close = () => {
    setOpen(false);
    setName("");
    setDescription("");
    setNameError(null);
  };
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    const trimmedName = name.trim();
    const trimmedDescription = description.trim();
    if (!trimmedName) {
      setNameError(t("desktop:dictionary.nameRequired"));
      return;
    }
    close();
    void Promise.resolve(onCreate(trimmedName, trimmedDescription)).then((created) => {
      if (created !== false) return;
      setName(trimmedName);
      setDescription(trimmedDescription);
      setOpen(true);
    });
  };

  return (
    <Dialog
      open={open}
      onClose={close}
      title={t("desktop:dictionary.createTitle")}
      subtitle={t("desktop:dictionary.createDescription")}
      closeLabel={t("common:dismiss")}
    >
      <form className="dict-create" onSubmit={submit} noValidate>
        <Field label={t("desktop:dictionary.nameLabel")} htmlFor="createDictName" error={nameError ?? undefined}>
          <Input
            id="createDictName"
            maxLength={maxNewDictionaryNameLength}
            placeholder={t("desktop:dictionary.newNamePlaceholder")}
            value={name}
            onChange={(event) => {
              setNameError(null);
              setName(event.target.value);
            }}
          />
        </Field>
        <Field label={t("desktop:dictionary.newDescriptionLabelOptional")} htmlFor="createDictDesc">
          <Input
            id="createDictDesc"
            maxLength={maxNewDictionaryDescriptionLength}
            placeholder={t("desktop:dictionary.newDescriptionPlaceholder")}
            value={description}
            onChange={(event) => setDescription(event.target.value)}
          />
        </Field>
        <Button type="submit" className="btn-block dict-create-submit">
          {t("desktop:dictionary.createConfirmButton")}
        </Button>
      </form>
    </Dialog>
  );
}
