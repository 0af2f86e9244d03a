// Every primitive passes further attributes through to its root element, and a given className
// comes last.
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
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

const extra = { "data-testid": "root", "aria-describedby": "note", className: "extra-class" } as const;

// Each component with the extra attributes, and the selector of its root element.
const cases: [name: string, element: ReactElement, root: string][] = [
  ["Badge", <Badge {...extra}>Live</Badge>, "span"],
  ["Button", <Button {...extra}>Go</Button>, "button"],
  ["Dialog", <Dialog {...extra} open onClose={() => {}} title="T" closeLabel="Close" />, "dialog"],
  ["Disclosure", <Disclosure {...extra} showLabel="Show" hideLabel="Hide" />, "div"],
  ["Field", <Field {...extra} label="Name" />, "div"],
  ["Input", <Input {...extra} />, "input"],
  ["NumberedSection", <NumberedSection {...extra} number="01" title="T" />, "section"],
  ["PageHeader", <PageHeader {...extra} title="T" />, "header"],
  ["Select", <Select {...extra} options={[{ value: "a", label: "A" }]} />, "select"],
  ["SettingRow", <SettingRow {...extra} label="L" control={<span />} />, "div"],
  ["SideNavItem", <SideNavItem {...extra} label="L" />, "button"],
  ["Switch", <Switch {...extra} checked={false} onChange={() => {}} aria-label="S" />, "label"],
  ["TextArea", <TextArea {...extra} />, "textarea"],
];

describe("the primitives pass further attributes through to their root", () => {
  it.each(cases)("%s", (_name, element, root) => {
    const { container } = render(element);
    const rootElement = container.firstElementChild!;
    expect(rootElement.matches(root)).toBe(true);
    expect(rootElement.getAttribute("data-testid")).toBe("root");
    expect(rootElement.getAttribute("aria-describedby")).toBe("note");
    expect(rootElement.className.split(" ").at(-1)).toBe("extra-class");
  });
});
