// The design system: its primitives and hooks; the tokens and base classes live in ./styles.
export { classNames, type ClassValue } from "./classNames";
export { Badge, type BadgeProps, type BadgeTone } from "./Badge";
export { Button, buttonVariants, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Dialog, type DialogProps } from "./Dialog";
export { Disclosure, type DisclosureProps } from "./Disclosure";
export { Field, mergeIds, useFieldBinding, useFieldContext, type FieldContextValue, type FieldProps } from "./Field";
export { formatGrouped } from "./formatGrouped";
export { IconButton, type IconButtonProps } from "./IconButton";
export { Input, type InputProps } from "./Input";
export { afterNextPaint, lazyComponent, useFirstFrameDrawn, type LazyComponent } from "./lazyComponent";
export { prefersReducedMotion } from "./motion";
export { NumberedSection, type NumberedSectionProps } from "./NumberedSection";
export { PageHeader, type PageHeaderProps } from "./PageHeader";
export { Select, type SelectOption, type SelectProps } from "./Select";
export { SettingRow, type SettingRowProps } from "./SettingRow";
export { SideNavItem, type SideNavItemProps } from "./SideNavItem";
export { Switch, type SwitchProps } from "./Switch";
export { TextArea, type TextAreaProps } from "./TextArea";
export { countUpValue, useCountUp } from "./useCountUp";
export { useCopiedMark } from "./useCopiedMark";
export { REVEAL_PAGE, useRevealedCount, type RevealedCount } from "./useRevealedCount";
export {
  useVumoConfirm,
  VumoConfirmProvider,
  type ConfirmFunction,
  type ConfirmOptions,
} from "./VumoConfirm";
