// Records from the cloud service are read field by field: a field whose value does not fit is left
// out and the rest is kept, so one unexpected value never costs the whole record.
import type { z } from "zod";

type Fields = Record<string, z.ZodTypeAny>;
export type ReadRecord<S extends Fields> = { [K in keyof S]?: z.infer<S[K]> } & Record<string, unknown>;

export function readFieldByField<S extends Fields>(value: unknown, fields: S): ReadRecord<S> | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const out: Record<string, unknown> = { ...value };
  for (const [name, schema] of Object.entries(fields)) {
    if (!(name in out)) continue;
    const parsed = schema.safeParse(out[name]);
    if (parsed.success && parsed.data !== undefined) out[name] = parsed.data;
    else delete out[name];
  }
  return out as ReadRecord<S>;
}
