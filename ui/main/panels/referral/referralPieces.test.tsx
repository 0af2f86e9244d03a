// The referral pieces pass further attributes through to their root element.
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { ReferralHero, type ReferralHeroLabels } from "./ReferralHero";
import { ReferralJourney } from "./ReferralJourney";
import { ReferralView } from "./ReferralView";
import { StatCard } from "./StatCard";

const hero: ReferralHeroLabels = {
  eyebrow: "E",
  headline: "H",
  sub: "S",
  journeyShare: "1",
  journeyFriend: "2",
  journeyReward: "3",
  copy: "Copy",
  copied: "Copied",
  more: "More",
};
const labels = { pageTitle: "T", pageLead: "L", hero, statsHeading: "S", statReferred: "R", statQualified: "Q", statEarned: "E" };
const data = { shareUrl: "https://x.test/r/1", referredCount: 1, qualifiedCount: 0, totalEarnedTwd: 0 };
const extra = { "data-testid": "root", "aria-describedby": "note", className: "extra-class" } as const;

const cases: [name: string, element: ReactElement, root: string][] = [
  ["ReferralView", <ReferralView {...extra} labels={labels} data={data} />, "div"],
  ["ReferralHero", <ReferralHero {...extra} labels={hero} shareUrl={data.shareUrl} />, "section"],
  ["ReferralJourney", <ReferralJourney {...extra} labels={["1", "2", "3"]} />, "div"],
  ["StatCard", <StatCard {...extra} value={3} label="L" />, "div"],
];

describe("the referral pieces pass further attributes through to their root", () => {
  it.each(cases)("%s", (_name, element, root) => {
    const { container } = render(element);
    const rootElement = container.firstElementChild!;
    expect(rootElement.matches(root)).toBe(true);
    expect(rootElement.getAttribute("data-testid")).toBe("root");
    expect(rootElement.getAttribute("aria-describedby")).toBe("note");
    expect(rootElement.className.split(" ").at(-1)).toBe("extra-class");
  });
});
