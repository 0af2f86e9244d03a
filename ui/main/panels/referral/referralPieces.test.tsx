// The referral pieces pass further attributes through to their root element.
import type { ReactElement } from "react";
import { describe, it } from "vitest";
import { expectPassedThrough, extraAttributes } from "../../../design/testPassThrough";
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

const cases: [name: string, element: ReactElement, root: string][] = [
  ["ReferralView", <ReferralView {...extraAttributes} labels={labels} data={data} />, "div"],
  ["ReferralHero", <ReferralHero {...extraAttributes} labels={hero} shareUrl={data.shareUrl} />, "section"],
  ["ReferralJourney", <ReferralJourney {...extraAttributes} labels={["1", "2", "3"]} />, "div"],
  ["StatCard", <StatCard {...extraAttributes} value={3} label="L" />, "div"],
];

describe("the referral pieces pass further attributes through to their root", () => {
  it.each(cases)("%s", (_name, element, root) => expectPassedThrough(element, root));
});
