// The design system of the main window: tokens live in ../styles, components here.
export { classNames, type ClassValue } from "./classNames";
export { Badge, type BadgeProps, type BadgeTone } from "./Badge";
export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Dialog, type DialogProps } from "./Dialog";
export { Disclosure, type DisclosureProps } from "./Disclosure";
export { Field, mergeIds, useFieldBinding, useFieldContext, type FieldContextValue, type FieldProps } from "./Field";
export { formatGrouped, formatTwdAmount } from "./formatTwdAmount";
export { HotkeyPanel } from "./HotkeyPanel";
export { Input, type InputProps } from "./Input";
export { prefersReducedMotion } from "./motion";
export { NumberedSection, type NumberedSectionProps } from "./NumberedSection";
export { PageHeader, type PageHeaderProps } from "./PageHeader";
export { ReferralHero, type ReferralHeroLabels, type ReferralHeroProps } from "./ReferralHero";
export { ReferralJourney, type ReferralJourneyProps } from "./ReferralJourney";
export { ReferralView, type ReferralViewData, type ReferralViewLabels, type ReferralViewProps } from "./ReferralView";
export { Select, type SelectOption, type SelectProps } from "./Select";
export { SettingRow, type SettingRowProps } from "./SettingRow";
export { SideNavItem, type SideNavItemProps } from "./SideNavItem";
export { StatCard, type StatCardProps } from "./StatCard";
export { Switch, type SwitchProps } from "./Switch";
export { TextArea, type TextAreaProps } from "./TextArea";
export { countUpValue, useCountUp } from "./useCountUp";
export { useCopiedMark } from "./useCopiedMark";
export {
  useVumoConfirm,
  VumoConfirmProvider,
  type ConfirmFunction,
  type ConfirmOptions,
} from "./VumoConfirm";
