// One named file of the native key-value store ("plugin:store|*"). The file is loaded on first
// use; every change is written by the store service itself.
import { invokeCommand } from "./bridge";

type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

interface GetAnswer {
  exists: boolean;
  value: unknown;
}

export class StoreFile {
  private rid: Promise<number> | null = null;

  constructor(readonly path: string) {}

  private load(): Promise<number> {
    if (!this.rid) {
      this.rid = invokeCommand<number>("plugin:store|load", { path: this.path });
      // A failed load is tried again on the next call instead of failing forever.
      this.rid.catch(() => {
        this.rid = null;
      });
    }
    return this.rid;
  }

  private async call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const rid = await this.load();
    return invokeCommand<T>(`plugin:store|${command}`, { rid, ...args });
  }

  // The stored JSON value, or undefined when the key is absent.
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const answer = await this.call<GetAnswer>("get", { key });
    return answer.exists ? (answer.value as T) : undefined;
  }

  set(key: string, value: unknown): Promise<void> {
    return this.call<null>("set", { key, value: (value ?? null) as JsonValue }).then(() => undefined);
  }

  has(key: string): Promise<boolean> {
    return this.call<boolean>("has", { key });
  }

  delete(key: string): Promise<boolean> {
    return this.call<boolean>("delete", { key });
  }

  clear(): Promise<void> {
    return this.call<null>("clear").then(() => undefined);
  }

  reset(): Promise<void> {
    return this.call<null>("reset").then(() => undefined);
  }

  keys(): Promise<string[]> {
    return this.call<string[]>("keys");
  }

  values<T = unknown>(): Promise<T[]> {
    return this.call<T[]>("values");
  }

  entries<T = unknown>(): Promise<[string, T][]> {
    return this.call<[string, T][]>("entries");
  }

  length(): Promise<number> {
    return this.call<number>("length");
  }

  reload(): Promise<void> {
    return this.call<null>("reload").then(() => undefined);
  }

  save(): Promise<void> {
    return this.call<null>("save").then(() => undefined);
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
