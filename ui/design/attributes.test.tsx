// Every primitive passes further attributes through to its root element, and a given className
// comes last.
import type { ReactElement } from "react";
import { describe, it } from "vitest";
import { expectPassedThrough, extraAttributes } from "./testPassThrough";
import { Badge } from "./Badge";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { Disclosure } from "./Disclosure";
import { Field } from "./Field";
import { Input } from "./Input";
import { NumberedSection } from "./NumberedSection";
import { PageHeader } from "./PageHeader";
import { Select } from "./Select";
import { SettingRow } from "./SettingRow";
import { SideNavItem } from "./SideNavItem";
import { Switch } from "./Switch";
import { TextArea } from "./TextArea";

// Each component with the extra attributes, and the selector of its root element.
const cases: [name: string, element: ReactElement, root: string][] = [
  ["Badge", <Badge {...extraAttributes}>Live</Badge>, "span"],
  ["Button", <Button {...extraAttributes}>Go</Button>, "button"],
  ["Dialog", <Dialog {...extraAttributes} open onClose={() => {}} title="T" closeLabel="Close" />, "dialog"],
  ["Disclosure", <Disclosure {...extraAttributes} showLabel="Show" hideLabel="Hide" />, "div"],
  ["Field", <Field {...extraAttributes} label="Name" />, "div"],
  ["Input", <Input {...extraAttributes} />, "input"],
  ["NumberedSection", <NumberedSection {...extraAttributes} number="01" title="T" />, "section"],
  ["PageHeader", <PageHeader {...extraAttributes} title="T" />, "header"],
  ["Select", <Select {...extraAttributes} options={[{ value: "a", label: "A" }]} />, "select"],
  ["SettingRow", <SettingRow {...extraAttributes} label="L" control={<span />} />, "div"],
  ["SideNavItem", <SideNavItem {...extraAttributes} label="L" />, "button"],
  ["Switch", <Switch {...extraAttributes} checked={false} onChange={() => {}} aria-label="S" />, "label"],
  ["TextArea", <TextArea {...extraAttributes} />, "textarea"],
];

describe("the primitives pass further attributes through to their root", () => {
  it.each(cases)("%s", (_name, element, root) => expectPassedThrough(element, root));
});
