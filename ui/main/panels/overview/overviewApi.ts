// GET /api/v1/overview: the signed-in user's dictation statistics for a period, computed by the
// service. Read field by field so one odd milestone does not hide the rest.
import { z } from "zod";
import type { ApiClient } from "../../../shell/api";

export type OverviewPeriod = "week" | "month" | "all";
export const overviewPeriods: readonly OverviewPeriod[] = ["week", "month", "all"];

const milestoneSchema = z.object({
  id: z.string(),
  state: z.enum(["earned", "progress", "locked"]),
  current: z.number().nullish().transform((v) => v ?? undefined),
  target: z.number().nullish().transform((v) => v ?? undefined),
});

export type OverviewMilestone = z.infer<typeof milestoneSchema>;

const overviewSchema = z.object({
  savedMinutes: z.number(),
  totalChars: z.number(),
  avgCharsPerMin: z.number(),
  avgCharsPerSession: z.number(),
  speedMultiple: z.number(),
  sessions: z.number(),
  dailyMinutes: z.array(z.number()),
  streak: z.object({ current: z.number(), best: z.number() }),
  milestones: z.array(z.unknown()),
});

export type OverviewStats = Omit<z.infer<typeof overviewSchema>, "milestones"> & { milestones: OverviewMilestone[] };

export function readOverviewStats(answer: unknown): OverviewStats {
  const parsed = overviewSchema.parse(answer);
  const milestones = parsed.milestones.flatMap((item) => {
    const milestone = milestoneSchema.safeParse(item);
    return milestone.success ? [milestone.data] : [];
  });
  return { ...parsed, milestones };
}

export async function fetchOverview(client: ApiClient, period: OverviewPeriod = "all"): Promise<OverviewStats> {
  return readOverviewStats(await client.request(`/api/v1/overview?period=${encodeURIComponent(period)}`));
}
