// The per-application rules as the service sends them and the cache keeps them. Keys outside the
// record are dropped; a missing sortOrder reads as 0.
import { z } from "zod";

const count = z.number().int().nonnegative();
const positiveId = z.number().int().positive();

export const powerProfileAppTriggerSchema = z.object({
  appName: z.string(),
  bundleId: z.string(),
  sortOrder: count,
});

export const powerProfileOverridesSchema = z.object({
  language: z.string().nullable(),
  pasteAfterTranscription: z.boolean().nullable(),
  enhancementMode: z.enum(["faithful", "formatted"]).nullable().optional(),
});

export const powerProfileSchema = z.object({
  id: positiveId,
  sortOrder: count.default(0),
  name: z.string(),
  description: z.string().nullable(),
  isEnabled: z.boolean(),
  isDefault: z.boolean(),
  appTriggers: z.array(powerProfileAppTriggerSchema),
  websiteDomains: z.array(z.string()),
  dictionaryIds: z.array(positiveId),
  overrides: powerProfileOverridesSchema,
});

export const powerProfileListSchema = z.array(powerProfileSchema);

export const detectedAppSchema = z.object({ appName: z.string(), bundleId: z.string() });
export const detectedAppListSchema = z.array(detectedAppSchema);

export type PowerProfileAppTrigger = z.infer<typeof powerProfileAppTriggerSchema>;
export type PowerProfileOverrides = z.infer<typeof powerProfileOverridesSchema>;
export type PowerProfile = z.infer<typeof powerProfileSchema>;
export type DetectedApp = z.infer<typeof detectedAppSchema>;

export type MatchSource = "website" | "app" | "default";

export interface ResolvedPowerProfile {
  profileId: number;
  profileName: string;
  matchSource: MatchSource;
  bundleId?: string;
  websiteDomain?: string;
  effectiveOverrides: { language?: string; pasteAfterTranscription?: boolean; dictionaryIds?: number[] };
}

export class PowerProfileValidationError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "PowerProfileValidationError";
  }
}

function describe(error: z.ZodError): string {
  const issue = error.issues[0];
  const where = issue && issue.path.length > 0 ? issue.path.join(".") : "value";
  return `Invalid profile data at ${where}: ${issue?.message ?? "unexpected value"}`;
}

// The whole list or nothing: one bad rule refuses the list.
export function parsePowerProfiles(value: unknown): PowerProfile[] {
  const parsed = powerProfileListSchema.safeParse(value);
  if (!parsed.success) throw new PowerProfileValidationError(describe(parsed.error));
  return parsed.data;
}

export function parsePowerProfile(value: unknown): PowerProfile {
  const parsed = powerProfileSchema.safeParse(value);
  if (!parsed.success) throw new PowerProfileValidationError(describe(parsed.error));
  return parsed.data;
}

export function parseDetectedApps(value: unknown): DetectedApp[] {
  const parsed = detectedAppListSchema.safeParse(value);
  if (!parsed.success) throw new PowerProfileValidationError(describe(parsed.error));
  return parsed.data;
}
