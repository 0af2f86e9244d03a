// The "app-rules" view. Until its panel lands here it shows the panel's loading text.
import { useTranslation } from "react-i18next";
import { PanelLoading } from "./PanelLoading";
import type { MainPanelProps } from "./types";

export function AppRulesView(_props: MainPanelProps) {
  const { t } = useTranslation("desktop");
  return <PanelLoading text={t("common:loading")} />;
}
