// The three-step drawing of the referral programme: share, friend signs up, reward.
import { useId, type HTMLAttributes } from "react";
import { classNames, prefersReducedMotion } from "../../../design";

export interface ReferralJourneyProps extends HTMLAttributes<HTMLDivElement> {
  labels?: [string, string, string];
}

const nodes = [
  { x: 30, r: 6, delay: "0.1s" },
  { x: 300, r: 6, delay: "1s" },
  { x: 570, r: 8, delay: "2s" },
];

export function ReferralJourney({ labels, className, ...rest }: ReferralJourneyProps) {
  const trackId = `referral-track-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const still = prefersReducedMotion();
  return (
    <div {...rest} className={classNames("vumo-referral-journey", className)} data-still={still ? "" : undefined}>
      <svg viewBox="0 0 600 44" preserveAspectRatio="xMidYMid meet" height={48} width="100%" aria-hidden="true">
        <path id={trackId} d="M30 22 H570" className="vumo-referral-journey-track" />
        {nodes.map((node) => (
          <circle
            key={node.x}
            cx={node.x}
            cy={22}
            r={node.r}
            className="vumo-referral-journey-node"
            style={{ animationDelay: node.delay }}
          />
        ))}
        {still ? null : (
          <circle r={4} className="vumo-referral-journey-token">
            <animateMotion
              dur="3.6s"
              repeatCount="indefinite"
              calcMode="linear"
              keyPoints="0;0;0.5;0.5;1;1"
              keyTimes="0;0.08;0.42;0.5;0.84;1"
            >
              <mpath href={`#${trackId}`} />
            </animateMotion>
          </circle>
        )}
      </svg>
      {labels ? (
        <div className="vumo-referral-journey-labels">
          <span>{labels[0]}</span>
          <span>{labels[1]}</span>
          <span>{labels[2]}</span>
        </div>
      ) : null}
    </div>
  );
}
