// The body of the referral panel: header, hero and the three figures.
import type { HTMLAttributes } from "react";
import { classNames, PageHeader } from "../../../design";
import { formatTwdAmount } from "./formatTwdAmount";
import { ReferralHero, type ReferralHeroLabels } from "./ReferralHero";
import { StatCard } from "./StatCard";

export interface ReferralViewLabels {
  pageTitle: string;
  pageLead: string;
  hero: ReferralHeroLabels;
  statsHeading: string;
  statReferred: string;
  statQualified: string;
  statEarned: string;
}

export interface ReferralViewData {
  shareUrl: string;
  referredCount: number;
  qualifiedCount: number;
  totalEarnedTwd: number;
}

export interface ReferralViewProps extends Omit<HTMLAttributes<HTMLDivElement>, "onCopy"> {
  variant?: "desktop";
  labels: ReferralViewLabels;
  data: ReferralViewData;
  moreHref?: string;
  moreTarget?: string;
  onMoreClick?: (href: string) => void;
  onCopy?: (url: string) => void;
  formatEarned?: (amount: number) => string;
}

export function ReferralView({
  variant = "desktop",
  labels,
  data,
  moreHref,
  moreTarget,
  onMoreClick,
  onCopy,
  formatEarned = formatTwdAmount,
  className,
  ...rest
}: ReferralViewProps) {
  return (
    <div {...rest} className={classNames("vumo-referral-view", className)} data-referral-view={variant}>
      <PageHeader variant={variant} title={labels.pageTitle} subtitle={labels.pageLead} />
      <ReferralHero
        labels={labels.hero}
        shareUrl={data.shareUrl}
        moreHref={moreHref}
        moreTarget={moreTarget}
        onMoreClick={onMoreClick}
        onCopy={onCopy}
      />
      <div className="vumo-referral-stats">
        <h3 className="vumo-referral-stats-heading">{labels.statsHeading}</h3>
        <div className="vumo-referral-stats-grid">
          <StatCard value={data.referredCount} label={labels.statReferred} />
          <StatCard value={data.qualifiedCount} label={labels.statQualified} />
          <StatCard value={data.totalEarnedTwd} label={labels.statEarned} format={formatEarned} />
        </div>
      </div>
    </div>
  );
}
