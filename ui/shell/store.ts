// One named file of the native key-value store ("plugin:store|*"). The file is loaded on first
// use; every change is written by the store service itself.
import { z, type ZodType } from "zod";
import { invokeParsed } from "./bridgeAnswers";

type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

const getAnswer = z.object({ exists: z.boolean(), value: z.unknown() });
// Commands without a value: the answer is not read.
const nothing = z.unknown();

export class StoreFile {
  private rid: Promise<number> | null = null;

  constructor(readonly path: string) {}

  private load(): Promise<number> {
    if (!this.rid) {
      this.rid = invokeParsed("plugin:store|load", z.number().int(), { path: this.path });
      // A failed load is tried again on the next call instead of failing forever.
      this.rid.catch(() => {
        this.rid = null;
      });
    }
    return this.rid;
  }

  private async call<T>(command: string, schema: ZodType<T, z.ZodTypeDef, unknown>, args: Record<string, unknown> = {}): Promise<T> {
    const rid = await this.load();
    return invokeParsed(`plugin:store|${command}`, schema, { rid, ...args });
  }

  // The stored JSON value, or undefined when the key is absent.
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const answer = await this.call("get", getAnswer, { key });
    return answer.exists ? (answer.value as T) : undefined;
  }

  set(key: string, value: unknown): Promise<void> {
    return this.call("set", nothing, { key, value: (value ?? null) as JsonValue }).then(() => undefined);
  }

  has(key: string): Promise<boolean> {
    return this.call("has", z.boolean(), { key });
  }

  delete(key: string): Promise<boolean> {
    return this.call("delete", z.boolean(), { key });
  }

  clear(): Promise<void> {
    return this.call("clear", nothing).then(() => undefined);
  }

  reset(): Promise<void> {
    return this.call("reset", nothing).then(() => undefined);
  }

  keys(): Promise<string[]> {
    return this.call("keys", z.array(z.string()));
  }

  values<T = unknown>(): Promise<T[]> {
    return this.call("values", z.array(z.unknown())) as Promise<T[]>;
  }

  entries<T = unknown>(): Promise<[string, T][]> {
    return this.call("entries", z.array(z.tuple([z.string(), z.unknown()]))) as Promise<[string, T][]>;
  }

  length(): Promise<number> {
    return this.call("length", z.number().int());
  }

  reload(): Promise<void> {
    return this.call("reload", nothing).then(() => undefined);
  }

  save(): Promise<void> {
    return this.call("save", nothing).then(() => undefined);
  }
}

const files = new Map<string, StoreFile>();

// The shared instance for a file name, so every module of a page uses one handle per file.
export function storeFile(path: string): StoreFile {
  let file = files.get(path);
  if (!file) {
    file = new StoreFile(path);
    files.set(path, file);
  }
  return file;
}
