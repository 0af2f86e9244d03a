// Test support: the dictionary endpoints of the cloud service in memory, behind a fake fetch, so
// the real client, API functions and controller run unchanged. Answers can be held back or failed
// one request at a time.
import { jsonResponse } from "../../../shell/api/fakeNetwork";

interface StoredDictionary {
  id: number;
  name: string;
  description: string;
  entries: { id: number; term: string }[];
}

export interface SeenCall {
  method: string;
  path: string;
  body: unknown;
}

export class FakeDictionaryService {
  dictionaries: StoredDictionary[] = [];
  calls: SeenCall[] = [];
  // When set, the list is answered with exactly this, whatever is stored.
  listAnswer: unknown[] | null = null;
  private nextId = 1;
  private failures: Array<{ match: string; status: number; error?: string }> = [];
  private holds: Array<{ match: string; release: Promise<void> }> = [];

  add(name: string, terms: string[] = [], description = ""): StoredDictionary {
    const dictionary = { id: this.nextId++, name, description, entries: terms.map((term) => ({ id: this.nextId++, term })) };
    this.dictionaries.push(dictionary);
    return dictionary;
  }

  // The next request whose "METHOD path" starts with `match` fails with this status.
  failNext(match: string, status: number, error?: string): void {
    this.failures.push({ match, status, error });
  }

  // The next matching request waits until the returned function is called.
  holdNext(match: string): () => void {
    let release = () => undefined as void;
    this.holds.push({ match, release: new Promise<void>((resolve) => (release = resolve)) });
    return () => release();
  }

  readonly fetchFn = async (input: string | URL | Request, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const method = (init.method ?? "GET").toUpperCase();
    const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    const key = `${method} ${url.pathname}`;
    this.calls.push({ method, path: url.pathname, body });
    const hold = this.holds.findIndex((h) => key.startsWith(h.match));
    if (hold >= 0) await this.holds.splice(hold, 1)[0].release;
    const failure = this.failures.findIndex((f) => key.startsWith(f.match));
    if (failure >= 0) {
      const { status, error } = this.failures.splice(failure, 1)[0];
      return jsonResponse(status, error ? { error } : {}, "Failed");
    }
    return this.answer(method, url.pathname.split("/").slice(4), body);
  };

  private summary(d: StoredDictionary) {
    return { id: d.id, name: d.name, description: d.description, entryCount: d.entries.length };
  }

  private answer(method: string, parts: string[], body: Record<string, string> | undefined): Response {
    if (parts.length === 0) {
      if (method === "GET") return jsonResponse(200, this.listAnswer ?? this.dictionaries.map((d) => this.summary(d)));
      const created = this.add(body!.name, [], body!.description);
      return jsonResponse(201, this.summary(created));
    }
    const dictionary = this.dictionaries.find((d) => d.id === Number(parts[0]));
    if (!dictionary) return jsonResponse(404, { error: "not_found" });
    if (parts.length === 1) {
      if (method === "GET") return jsonResponse(200, { ...this.summary(dictionary), entries: dictionary.entries });
      if (method === "PUT") {
        Object.assign(dictionary, { name: body!.name, description: body!.description });
        return jsonResponse(200, this.summary(dictionary));
      }
      this.dictionaries = this.dictionaries.filter((d) => d !== dictionary);
      return jsonResponse(204, null);
    }
    if (method === "POST") {
      dictionary.entries.push({ id: this.nextId++, term: body!.term });
      return jsonResponse(201, {});
    }
    dictionary.entries = dictionary.entries.filter((e) => e.id !== Number(parts[2]));
    return jsonResponse(204, null);
  }
}
