// Schemas for what the native side answers. Strict ones reject an answer of the wrong shape; the
// lenient field schemas read a field of the wrong type as absent, for the answers whose readers
// take whatever fields are usable (a recording's result, the text around the caret).
import { z, type ZodRawShape, type ZodType } from "zod";
import { invokeCommand, type CommandArgs } from "./bridge";

// A string, or null for anything else.
export const textOrNull = z.unknown().transform((value) => (typeof value === "string" ? value : null));
// A non-empty string, or undefined for anything else.
export const nonEmptyText = z
  .unknown()
  .transform((value) => (typeof value === "string" && value.length > 0 ? value : undefined));
// A finite number, or null for anything else.
export const finiteOrNull = z
  .unknown()
  .transform((value) => (typeof value === "number" && Number.isFinite(value) ? value : null));
// A boolean, or null for anything else.
export const booleanOrNull = z.unknown().transform((value) => (typeof value === "boolean" ? value : null));
// true only for true.
export const isTrue = z.unknown().transform((value) => value === true);

// An object of lenient fields; an answer that is no object reads as one with no fields.
export function answerRecord<T extends ZodRawShape>(shape: T) {
  return z.preprocess((value) => (value && typeof value === "object" && !Array.isArray(value) ? value : {}), z.object(shape));
}

// The bytes of a file: a list of integers 0-255.
export const byteList = z.array(z.number().int().min(0).max(255));

// Resolves to the command's answer read through `schema`; an answer that does not fit rejects
// with a plain error text, as a failed command does.
export async function invokeParsed<T>(name: string, schema: ZodType<T, z.ZodTypeDef, unknown>, args: CommandArgs = {}): Promise<T> {
  const answer = await invokeCommand<unknown>(name, args);
  const parsed = schema.safeParse(answer);
  if (!parsed.success) throw `Unexpected answer to ${name}`;
  return parsed.data;
}
