// The "overview" view: what the user's voice saved them, as the service counts it. The panel only
// formats and animates the numbers.
import { AlignLeft, Check, Clock, TrendingUp } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatGrouped, PageHeader } from "../../../design";
import { overviewPeriods, type OverviewMilestone, type OverviewStats } from "./overviewApi";
import {
  dailyBarHeights,
  formatChange,
  milestoneIcon,
  milestoneMeta,
  milestoneProgress,
  savedWorkdays,
  splitSavedMinutes,
  streakDots,
  weekOverWeekChange,
  type MilestoneIcon,
} from "./overviewFormat";
import { useOverviewCountUp } from "./useOverviewCountUp";
import { useOverviewStats } from "./useOverviewStats";

const icons: Record<MilestoneIcon, ReactNode> = {
  check: <Check aria-hidden="true" />,
  clock: <Clock aria-hidden="true" />,
  lines: <AlignLeft aria-hidden="true" />,
  rising: <TrendingUp aria-hidden="true" />,
};

function Counted({ value, grouped = false }: { value: number; grouped?: boolean }) {
  const shown = Math.round(useOverviewCountUp(value));
  return <>{grouped ? formatGrouped(shown) : String(shown)}</>;
}

export function OverviewPanel({ enabled = true }: { enabled?: boolean }) {
  const { t, i18n } = useTranslation("desktop");
  const { data, period, isLoading, hasError, setPeriod } = useOverviewStats({ enabled });
  const today = new Intl.DateTimeFormat(i18n.language, {
    weekday: "long",
    day: "numeric",
    month: "long",
    year: "numeric",
  }).format(new Date());
  const streak = data?.streak.current ?? 0;
  const subtitle = streak > 0 ? `${today} · ${t("overview.subtitleStreak", { days: streak })}` : today;

  let body: ReactNode;
  if (!data && hasError) {
    body = (
      <p className="alert show" role="alert">
        {t("overview.loadFailed")}
      </p>
    );
  } else if (!data) {
    body = <p className="empty">{t("overview.loading")}</p>;
  } else {
    body = <OverviewBody data={data} period={period} onPeriod={setPeriod} />;
  }
  return (
    <section className="ov" data-overview="" aria-busy={isLoading}>
      <PageHeader title={t("overview.title")} subtitle={subtitle} />
      {body}
    </section>
  );
}

function OverviewBody({
  data,
  period,
  onPeriod,
}: {
  data: OverviewStats;
  period: (typeof overviewPeriods)[number];
  onPeriod: (period: (typeof overviewPeriods)[number]) => void;
}) {
  const { t } = useTranslation("desktop");
  const saved = splitSavedMinutes(data.savedMinutes);
  const change = weekOverWeekChange(data.dailyMinutes);
  const heights = dailyBarHeights(data.dailyMinutes);
  const earned = data.milestones.filter((m) => m.state === "earned").length;
  return (
    <>
      <section className="ov-hero">
        <div className="ov-hero-top">
          <span className="eyebrow">{t("overview.eyebrow")}</span>
          <div className="ov-periods" role="group" aria-label={t("overview.periodGroupLabel")}>
            {overviewPeriods.map((p) => (
              <button
                key={p}
                type="button"
                className="ov-period"
                aria-pressed={p === period}
                onClick={() => onPeriod(p)}
              >
                {t(`overview.period.${p}`)}
              </button>
            ))}
          </div>
        </div>
        <p className="ov-saved" data-saved="">
          <span className="ov-big num">
            <Counted value={saved.hours} />
          </span>
          <span className="ov-unit">{t("overview.unitHour")}</span>
          <span className="ov-big num">
            <Counted value={saved.minutes} />
          </span>
          <span className="ov-unit">{t("overview.unitMinute")}</span>
        </p>
        <div className="ov-hero-lines note">
          {data.savedMinutes > 0 ? (
            <span>
              <Clock aria-hidden="true" /> {t("overview.heroSavedLabel")}{" "}
              <b>{t("overview.workdays", { days: savedWorkdays(data.savedMinutes) })}</b>
            </span>
          ) : null}
          <span>
            <AlignLeft aria-hidden="true" /> {t("overview.heroPerSessionLabel")} <b>{data.avgCharsPerSession}</b>{" "}
            {t("overview.charUnit")}
          </span>
        </div>
      </section>

      <section className="ov-sec">
        <div className="ov-sec-head">
          <h2>{t("overview.kpiSectionTitle")}</h2>
          <span className="note">{t(`overview.note.${period}`)}</span>
        </div>
        <div className="ov-kpis">
          <div className="ov-kpi" data-kpi="chars">
            <h3>{t("overview.kpiCharsTitle")}</h3>
            <p className="ov-kpi-value num">
              <Counted value={data.totalChars} grouped />
            </p>
            <p className="note">{t("overview.kpiCharsSub")}</p>
          </div>
          <div className="ov-kpi" data-kpi="speed">
            <h3>{t("overview.kpiSpeedTitle")}</h3>
            <p className="ov-kpi-value num">
              <Counted value={data.avgCharsPerMin} /> <span className="ov-unit">{t("overview.kpiSpeedUnit")}</span>
            </p>
            <p className="note">
              {t("overview.kpiSpeedSubLabel")} <b>{data.speedMultiple}</b>×
            </p>
          </div>
          <div className="ov-kpi" data-kpi="sessions">
            <h3>{t("overview.kpiSessionsTitle")}</h3>
            <p className="ov-kpi-value num">
              <Counted value={data.sessions} grouped />
            </p>
            <p className="note">{t("overview.kpiSessionsSub")}</p>
          </div>
        </div>
      </section>

      <section className="ov-sec">
        <div className="ov-sec-head">
          <h2>{t("overview.rhythmTitle")}</h2>
          <span className="note">{t("overview.rhythmNote")}</span>
        </div>
        <div className="ov-rhythm">
          <div className="ov-chart">
            <div className="ov-chart-head">
              <span className="meta">{t("overview.rhythmDailyLabel")}</span>
              {change !== null ? (
                <span className="meta" data-week-change="">
                  {t("overview.rhythmDelta", { delta: formatChange(change) })}
                </span>
              ) : null}
            </div>
            <div className="ov-bars" aria-hidden="true">
              {heights.map((height, index) => (
                <span
                  key={index}
                  className="ov-bar"
                  data-today={index === heights.length - 1 ? "" : undefined}
                  style={{ height: `${height}%` }}
                />
              ))}
            </div>
            <div className="ov-axis meta">
              <span>{t("overview.rhythmAxisStart")}</span>
              <span>{t("overview.rhythmAxisEnd")}</span>
            </div>
          </div>
          <div className="ov-streak">
            <p className="ov-big num">{data.streak.current}</p>
            <p>{t("overview.streakLabel")}</p>
            <p className="note">{t("overview.streakBest", { days: data.streak.best })}</p>
            <div className="ov-dots" aria-hidden="true">
              {streakDots(data.dailyMinutes).map((filled, index) => (
                <span key={index} className="ov-dot" data-filled={filled ? "" : undefined} />
              ))}
            </div>
          </div>
        </div>
      </section>

      <section className="ov-sec">
        <div className="ov-sec-head">
          <h2>{t("overview.milestonesTitle")}</h2>
          <span className="note">{t("overview.milestonesProgress", { earned, total: data.milestones.length })}</span>
        </div>
        <div className="ov-milestones">
          {data.milestones.map((milestone, index) => (
            <MilestoneCard key={`${milestone.id}-${index}`} milestone={milestone} />
          ))}
        </div>
      </section>
    </>
  );
}

function MilestoneCard({ milestone }: { milestone: OverviewMilestone }) {
  const { t } = useTranslation("desktop");
  return (
    <div className="ov-milestone" data-state={milestone.state} data-milestone={milestone.id}>
      <span className="ov-milestone-icon">{icons[milestoneIcon(milestone.id)]}</span>
      <p className="ov-milestone-name">{t(`overview.milestone.${milestone.id}`, { defaultValue: milestone.id })}</p>
      <p className="meta">{milestoneMeta(milestone, t)}</p>
      {milestone.state === "progress" ? (
        <div className="ov-progress" aria-hidden="true">
          <span style={{ width: `${milestoneProgress(milestone)}%` }} />
        </div>
      ) : null}
    </div>
  );
}
