// The "referral" view: the user's invite link and how many signed up and subscribed through it.
import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../../shell/api";
import { invokeCommand } from "../../../shell/bridge";
import { referralPageUrl, resolveWebOrigin } from "../../../shell/buildSettings";
import { failedLinkAddress, openExternalUrl } from "../../../shell/openExternalUrl";
import { OpenLinkFailure } from "../../layout/OpenLinkFailure";
import { ReferralView } from "./ReferralView";
import { fetchReferral, referralShareUrl, useReferral, type ReferralRecord } from "./referralApi";

type InvokeFn = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

function webOrigin(): string | null {
  try {
    return resolveWebOrigin();
  } catch {
    return null;
  }
}

export interface ReferralPanelProps {
  enabled?: boolean;
  fetchFn?: () => Promise<ReferralRecord>;
  invokeFn?: InvokeFn;
}

export function ReferralPanel({
  enabled = true,
  fetchFn = () => fetchReferral(apiClient),
  invokeFn = invokeCommand,
}: ReferralPanelProps) {
  const { t } = useTranslation(["web", "common"]);
  const { referral, loading } = useReferral({ enabled, fetchFn });
  const moreHref = useMemo(() => {
    try {
      return referralPageUrl();
    } catch {
      return undefined;
    }
  }, []);
  // The address of the referral page when it could not be opened.
  const [openFailure, setOpenFailure] = useState<string | null>(null);
  const openMore = useCallback(
    (href: string) => {
      setOpenFailure(null);
      openExternalUrl(() => href, invokeFn).catch((error) => {
        console.warn("referral: failed to open the public referral page", error);
        setOpenFailure(failedLinkAddress(error));
      });
    },
    [invokeFn],
  );

  if (loading && !referral) return <p className="empty">{t("web:common.loading")}</p>;
  if (!referral || !referral.enabled || !referral.code) return <p className="empty">{t("web:referral.disabledNote")}</p>;
  return (
    <div className="referral-panel">
      <ReferralView
        variant="desktop"
        labels={{
          pageTitle: t("web:referral.pageTitle"),
          pageLead: t("web:referral.pageLead"),
          hero: {
            eyebrow: t("web:referral.heroEyebrow"),
            headline: t("web:referral.heroHeadline"),
            sub: t("web:referral.heroSub"),
            journeyShare: t("web:referral.journeyShare"),
            journeyFriend: t("web:referral.journeyFriend"),
            journeyReward: t("web:referral.journeyReward"),
            copy: t("web:referral.copyLink"),
            copied: t("web:referral.copyLinkDone"),
            more: t("web:referral.moreLink"),
          },
          statsHeading: t("web:referral.statsHeading"),
          statReferred: t("web:referral.statReferred"),
          statQualified: t("web:referral.statCompleted"),
          statEarned: t("web:referral.statEarned"),
        }}
        data={{
          shareUrl: referralShareUrl(referral.code, referral.shareUrl, webOrigin()),
          referredCount: referral.referredCount ?? 0,
          qualifiedCount: referral.qualifiedCount ?? 0,
          totalEarnedTwd: referral.totalEarnedTwd ?? 0,
        }}
        moreHref={moreHref}
        onMoreClick={openMore}
        formatEarned={(amount) => t("web:referral.earnedAmount", { amount: String(amount) })}
      />
      {openFailure !== null ? <OpenLinkFailure address={openFailure} fallback={t("desktop:team.errGeneric")} /> : null}
    </div>
  );
}
