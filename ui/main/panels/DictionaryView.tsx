// The "dictionary" view, drawn from the main window's dictionary state.
import { useTranslation } from "react-i18next";
import { DictionaryPanel } from "./dictionary/DictionaryPanel";
import { PanelLoading } from "./PanelLoading";
import type { MainPanelProps } from "./types";

export function DictionaryView({ dictionaries, isStackedLayout }: MainPanelProps) {
  const { t } = useTranslation("desktop");
  if (!dictionaries) return <PanelLoading text={t("common:loading")} />;
  return <DictionaryPanel {...dictionaries} isStackedLayout={isStackedLayout} />;
}
