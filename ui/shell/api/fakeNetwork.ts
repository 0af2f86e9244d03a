// Test support: the cloud service and the native store faked at their boundaries (fetch and the
// bridge), so the real client, session and store code run unchanged.
import { setBridgeTransport } from "../bridge";

export interface SeenRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Route = (request: SeenRequest) => Response | Promise<Response>;

export function jsonResponse(status: number, body: unknown, statusText = ""): Response {
  return new Response(status === 204 ? null : JSON.stringify(body), {
    status,
    statusText,
    headers: { "Content-Type": "application/json" },
  });
}

// Installs a fetch that records every request and answers from the routes, in order of the list
// per "METHOD path"; the last answer of a list repeats.
export function fakeFetch(routes: Record<string, Route | Route[]>) {
  const seen: SeenRequest[] = [];
  const counters = new Map<string, number>();
  const fetchFn = async (input: string | URL | Request, init: RequestInit = {}) => {
    const url = String(input);
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => (headers[name] = value));
    const method = (init.method ?? "GET").toUpperCase();
    let body: unknown = init.body;
    if (typeof body === "string") {
      try {
        body = JSON.parse(body);
      } catch {
        // keep the text
      }
    }
    const request = { url, method, headers, body };
    seen.push(request);
    const path = new URL(url).pathname;
    const key = `${method} ${path}`;
    const route = routes[key];
    if (!route) return jsonResponse(404, { error: "not_found" }, "Not Found");
    if (Array.isArray(route)) {
      const index = counters.get(key) ?? 0;
      counters.set(key, index + 1);
      return route[Math.min(index, route.length - 1)](request);
    }
    return route(request);
  };
  return { seen, fetchFn };
}

// Resource ids stay the same across fakes: pages keep the id of a loaded file for their lifetime.
const ridByPath = new Map<string, number>();

// The native side: the store service in memory, and the runtime information.
export function fakeDesktop(initial: Record<string, Record<string, unknown>> = {}) {
  const files = new Map<string, Map<string, unknown>>();
  for (const [name, entries] of Object.entries(initial)) files.set(name, new Map(Object.entries(entries)));
  const calls: string[] = [];
  let failures = 0;
  setBridgeTransport({
    async invoke(cmd, args) {
      calls.push(cmd);
      if (cmd === "get_desktop_runtime_info") return { version: "1.3.3", target: "linux", arch: "x86_64" };
      if (!cmd.startsWith("plugin:store|")) throw `Command ${cmd} not found`;
      if (failures > 0) {
        failures -= 1;
        throw "failed to read the store file";
      }
      if (cmd === "plugin:store|load") {
        const path = args.path as string;
        if (!files.has(path)) files.set(path, new Map());
        if (!ridByPath.has(path)) ridByPath.set(path, ridByPath.size + 1);
        return ridByPath.get(path);
      }
      const path = [...ridByPath].find(([, rid]) => rid === args.rid)?.[0] ?? "";
      if (!path) throw `store ${String(args.rid)} is not loaded`;
      if (!files.has(path)) files.set(path, new Map());
      const file = files.get(path)!;
      const key = args.key as string;
      switch (cmd) {
        case "plugin:store|get":
          return file.has(key) ? { exists: true, value: file.get(key) } : { exists: false, value: null };
        case "plugin:store|set":
          file.set(key, JSON.parse(JSON.stringify(args.value)));
          return null;
        case "plugin:store|delete":
          return file.delete(key);
        default:
          throw `unexpected ${cmd}`;
      }
    },
    listen: async () => () => undefined,
  });
  return {
    files,
    calls,
    failNext(count = 1) {
      failures = count;
    },
    value(file: string, key: string) {
      return files.get(file)?.get(key);
    },
  };
}
