// The selected rule's pane: its name and description edited in place (sent when the input is
// left), the trash button (not on the default rule) and the sections below them.
import { Trash2 } from "lucide-react";
import type { KeyboardEvent, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { IconButton } from "../../../design";

function leaveOnEnter(event: KeyboardEvent<HTMLInputElement>) {
  if (event.key === "Enter") event.currentTarget.blur();
}

export function RuleDetail({
  name,
  description,
  isDefault,
  onNameChange,
  onDescriptionChange,
  onNameLeave,
  onDescriptionLeave,
  onDelete,
  children,
}: {
  name: string;
  description: string;
  isDefault: boolean;
  onNameChange: (text: string) => void;
  onDescriptionChange: (text: string) => void;
  onNameLeave: () => void;
  onDescriptionLeave: () => void;
  onDelete: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation("desktop");
  return (
    <>
      <div className="md-head">
        <input
          className="md-title"
          aria-label={t("rules.profileNameAriaLabel")}
          value={name}
          onChange={(event) => onNameChange(event.target.value)}
          onBlur={onNameLeave}
          onKeyDown={leaveOnEnter}
        />
        {isDefault ? null : (
          <IconButton label={t("rules.deleteProfileTrashLabel", { name })} onClick={onDelete}>
            <Trash2 aria-hidden="true" />
          </IconButton>
        )}
      </div>
      <input
        className="inline-edit"
        aria-label={t("rules.profileDescriptionAriaLabel")}
        placeholder={t("rules.optionalDescriptionPlaceholder")}
        value={description}
        onChange={(event) => onDescriptionChange(event.target.value)}
        onBlur={onDescriptionLeave}
        onKeyDown={leaveOnEnter}
      />
      <hr className="md-sep" />
      {children}
    </>
  );
}
