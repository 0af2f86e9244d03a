// The "referral" view. Until its panel lands here it shows the panel's loading text.
import { useTranslation } from "react-i18next";
import { PanelLoading } from "./PanelLoading";
import type { MainPanelProps } from "./types";

export function ReferralPanelView(_props: MainPanelProps) {
  const { t } = useTranslation(["web", "common"]);
  return <PanelLoading text={t("web:common.loading")} />;
}
