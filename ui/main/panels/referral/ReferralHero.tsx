// The inked block of the referral view: the pitch, the journey, the link with its copy button.
import type { HTMLAttributes, MouseEvent } from "react";
import { classNames, useCopiedMark } from "../../../design";
import { ReferralJourney } from "./ReferralJourney";

export interface ReferralHeroLabels {
  eyebrow: string;
  headline: string;
  sub: string;
  journeyShare: string;
  journeyFriend: string;
  journeyReward: string;
  copy: string;
  copied: string;
  more: string;
}

export interface ReferralHeroProps extends Omit<HTMLAttributes<HTMLElement>, "onCopy"> {
  labels: ReferralHeroLabels;
  shareUrl: string;
  moreHref?: string;
  moreTarget?: string;
  onMoreClick?: (href: string) => void;
  onCopy?: (url: string) => void;
}

const copiedForMs = 1200;

export function ReferralHero({
  labels,
  shareUrl,
  moreHref,
  moreTarget,
  onMoreClick,
  onCopy,
  className,
  ...rest
}: ReferralHeroProps) {
  const [copied, markCopied] = useCopiedMark(copiedForMs);

  const copy = () => {
    const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
    if (clipboard?.writeText) {
      clipboard.writeText(shareUrl).catch((error: unknown) => console.warn("Referral link copy failed", error));
    }
    onCopy?.(shareUrl);
    markCopied();
  };

  const onMore = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!onMoreClick) return;
    event.preventDefault();
    onMoreClick(moreHref ?? "");
  };

  return (
    <section {...rest} className={classNames("vumo-referral-hero", className)}>
      <div className="vumo-referral-hero-eyebrow">{labels.eyebrow}</div>
      <h2 className="vumo-referral-hero-headline">{labels.headline}</h2>
      <p className="vumo-referral-hero-sub">{labels.sub}</p>
      <ReferralJourney labels={[labels.journeyShare, labels.journeyFriend, labels.journeyReward]} />
      <div className="vumo-referral-hero-copy">
        <input className="input" readOnly value={shareUrl} aria-label={labels.copy} onFocus={(e) => e.currentTarget.select()} />
        <button type="button" className="btn btn-onink" onClick={copy}>
          {copied ? labels.copied : labels.copy}
        </button>
      </div>
      <a
        className="vumo-referral-hero-more"
        href={moreHref}
        target={moreTarget}
        rel={moreTarget ? "noopener noreferrer" : undefined}
        onClick={onMore}
      >
        {labels.more}
      </a>
    </section>
  );
}
