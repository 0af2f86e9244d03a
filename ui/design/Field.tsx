// A labelled form field: label, control, hint or error. Controls inside read the field context to
// take the right id, invalid mark and descriptions.
import { createContext, useContext, useId, type HTMLAttributes, type ReactNode } from "react";
import { classNames } from "./classNames";

export interface FieldContextValue {
  invalid: boolean;
  controlId?: string;
  labelId?: string;
  describedById?: string;
}

const FieldContext = createContext<FieldContextValue | null>(null);

export function useFieldContext(): FieldContextValue | null {
  return useContext(FieldContext);
}

export interface FieldProps extends HTMLAttributes<HTMLDivElement> {
  label?: ReactNode;
  htmlFor?: string;
  error?: ReactNode;
  hint?: ReactNode;
  errorId?: string;
  hintId?: string;
}

function present(value: ReactNode): boolean {
  return value !== undefined && value !== null && value !== false && value !== "";
}

export function Field({ label, htmlFor, error, hint, errorId, hintId, className, children, ...rest }: FieldProps) {
  const base = useId();
  const hasError = present(error);
  const hasLabel = present(label);
  const labelId = hasLabel && !htmlFor ? `${base}-label` : undefined;
  const resolvedHintId = hintId ?? `${base}-hint`;
  const resolvedErrorId = errorId ?? `${base}-error`;
  const showHint = !hasError && present(hint);
  const context: FieldContextValue = {
    invalid: hasError,
    controlId: htmlFor,
    labelId,
    describedById: hasError ? resolvedErrorId : showHint ? resolvedHintId : undefined,
  };
  return (
    <FieldContext.Provider value={context}>
      <div {...rest} className={classNames("field", hasError && "invalid", className)}>
        {hasLabel ? (
          <label htmlFor={htmlFor} id={labelId}>
            {label}
          </label>
        ) : null}
        {children}
        {showHint ? (
          <div className="field-hint" id={resolvedHintId}>
            {hint}
          </div>
        ) : null}
        {hasError ? (
          <div className="ferr" id={resolvedErrorId} role="alert">
            {error}
          </div>
        ) : null}
      </div>
    </FieldContext.Provider>
  );
}

// Own ids first, then the field's, split at white space, duplicates dropped; absent when empty.
export function mergeIds(...lists: (string | undefined)[]): string | undefined {
  const ids: string[] = [];
  for (const list of lists) {
    for (const id of (list ?? "").split(/\s+/)) {
      if (id && !ids.includes(id)) ids.push(id);
    }
  }
  return ids.length ? ids.join(" ") : undefined;
}

interface BindingInput {
  id?: string;
  "aria-invalid"?: boolean | "true" | "false" | "grammar" | "spelling";
  "aria-describedby"?: string;
  "aria-labelledby"?: string;
}

// The attributes a control inside a field takes from it.
export function useFieldBinding(props: BindingInput) {
  const field = useFieldContext();
  const generated = useId();
  return {
    id: props.id ?? field?.controlId ?? generated,
    "aria-invalid": props["aria-invalid"] ?? (field?.invalid ? true : undefined),
    "aria-describedby": mergeIds(props["aria-describedby"], field?.describedById),
    "aria-labelledby": mergeIds(props["aria-labelledby"], field?.labelId),
  };
}
