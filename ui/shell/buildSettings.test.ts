import { describe, expect, it } from "vitest";
import {
  type BuildSettings,
  contactPageUrl,
  isLocalHost,
  isTruthyFlag,
  referralPageUrl,
  resolveApiBaseUrl,
  resolveErrorReportingOptions,
  resolveVoiceRelayUrl,
  resolveWebOrigin,
  teamPageUrl,
  teamPricingUrl,
} from "./buildSettings";

const prod = (extra: Partial<BuildSettings> = {}): BuildSettings => ({
  production: true,
  mode: "production",
  apiBaseUrl: "https://api.vumo.app",
  ...extra,
});
const dev = (extra: Partial<BuildSettings> = {}): BuildSettings => ({ production: false, mode: "development", ...extra });

describe("isTruthyFlag", () => {
  it.each([
    ["1", true],
    ["true", true],
    [" YES ", true],
    ["On", true],
    ["0", false],
    ["false", false],
    ["y", false],
    ["", false],
    [undefined, false],
  ])("%j -> %s", (value, expected) => {
    expect(isTruthyFlag(value)).toBe(expected);
  });
});

describe("isLocalHost", () => {
  it.each([
    ["localhost", true],
    ["LOCALHOST", true],
    ["localhost.", true],
    ["localhost..", true],
    ["dev.localhost", true],
    ["0.0.0.0", true],
    ["::", true],
    ["::1", true],
    ["[::1]", true],
    ["127.0.0.1", true],
    ["127.999.1.1", true],
    ["127.0.0", false],
    ["127.0.0.1.5", false],
    ["127.0.0.1234", false],
    ["::ffff:7f00:1", true],
    ["[::ffff:7f01:0]", true],
    ["::ffff:7fff:ffff", true],
    ["::ffff:0:0", true],
    ["::ffff:8000:1", false],
    ["::ffff:7eff:1", false],
    ["::ffff:0:1", false],
    ["notlocalhost", false],
    ["localhost.vumo.app", false],
    ["10.0.0.1", false],
    ["api.vumo.app", false],
  ])("%s -> %s", (host, expected) => {
    expect(isLocalHost(host)).toBe(expected);
  });
});

describe("resolveApiBaseUrl", () => {
  it.each<[string, BuildSettings, string]>([
    ["development default", dev(), "http://localhost:13388"],
    ["trims and strips trailing slashes", prod({ apiBaseUrl: " https://api.vumo.app/// " }), "https://api.vumo.app"],
    ["keeps the text as written", prod({ apiBaseUrl: "https://API.vumo.app:443/v" }), "https://API.vumo.app:443/v"],
    ["local in development", dev({ apiBaseUrl: "http://127.0.0.1:9000/" }), "http://127.0.0.1:9000"],
    ["local with allow flag", prod({ apiBaseUrl: "http://localhost:13388", allowLocalApiInBuild: " Yes " }), "http://localhost:13388"],
  ])("%s", (_name, settings, expected) => {
    expect(resolveApiBaseUrl(settings)).toBe(expected);
  });

  it.each<[string, BuildSettings, string]>([
    ["missing in production", prod({ apiBaseUrl: "  " }), "VITE_VUMO_API_BASE_URL must be set for production builds"],
    ["not absolute", dev({ apiBaseUrl: "api.vumo.app" }), "VITE_VUMO_API_BASE_URL must be a valid absolute URL: api.vumo.app"],
    ...["http://127.0.0.1", "http://[::1]:80", "http://localhost.", "https://dev.localhost"].map(
      (url): [string, BuildSettings, string] => [
        `local ${url}`,
        prod({ apiBaseUrl: url }),
        "VITE_VUMO_API_BASE_URL cannot point to a local address in production builds",
      ],
    ),
  ])("refuses: %s", (_name, settings, message) => {
    expect(() => resolveApiBaseUrl(settings)).toThrow(new Error(message));
  });
});

describe("resolveWebOrigin and the page links", () => {
  it.each<[string, BuildSettings, string]>([
    ["explicit origin with trailing slash", prod({ webBaseUrl: "https://vumo.app/" }), "https://vumo.app"],
    ["explicit origin keeps a non-default port", dev({ webBaseUrl: "http://web.test:8080" }), "http://web.test:8080"],
    ["explicit default port dropped", dev({ webBaseUrl: "https://web.test:443" }), "https://web.test"],
    ["derived from api.", prod(), "https://vumo.app"],
    ["derived from api- with port", prod({ apiBaseUrl: "https://api-staging.vumo.app:8443/x" }), "https://staging.vumo.app:8443"],
    ["derived keeps other hosts whole", prod({ apiBaseUrl: "https://voice.vumo.app" }), "https://voice.vumo.app"],
    ["derived from the bare service domain", prod({ apiBaseUrl: "https://vumo.app." }), "https://vumo.app."],
    ["local API gives the development web URL", dev(), "http://localhost:5426"],
    ["outside the domain in development", dev({ apiBaseUrl: "https://api.other.test" }), "https://other.test"],
  ])("%s", (_name, settings, expected) => {
    expect(resolveWebOrigin(settings)).toBe(expected);
  });

  it.each<[string, BuildSettings, string]>([
    ["not absolute", dev({ webBaseUrl: "vumo.app" }), "VITE_VUMO_WEB_BASE_URL must be a valid absolute URL: vumo.app"],
    ["other scheme", dev({ webBaseUrl: "ftp://vumo.app" }), "VITE_VUMO_WEB_BASE_URL must use http or https: ftp://vumo.app"],
    ...["https://vumo.app/app", "https://vumo.app/?a=1", "https://vumo.app/#x", "https://me:pw@vumo.app"].map(
      (url): [string, BuildSettings, string] => [
        url,
        dev({ webBaseUrl: url }),
        `VITE_VUMO_WEB_BASE_URL must be a bare origin (no path, query, fragment, or credentials): ${url}`,
      ],
    ),
    ["local in production", prod({ webBaseUrl: "http://localhost:5426" }), "VITE_VUMO_WEB_BASE_URL cannot point to a local address in production builds"],
    [
      "outside the service domain",
      prod({ apiBaseUrl: "https://api.evil-vumo.app" }),
      'Cannot derive the web origin from API host "api.evil-vumo.app": it is outside .vumo.app, so stripping the api- prefix would produce a host that does not exist. Set VITE_VUMO_WEB_BASE_URL explicitly for this build (e.g. https://vumo.app).',
    ],
    ["API errors propagate", prod({ apiBaseUrl: "" }), "VITE_VUMO_API_BASE_URL must be set for production builds"],
  ])("refuses: %s", (_name, settings, message) => {
    expect(() => resolveWebOrigin(settings)).toThrow(new Error(message));
  });

  it("builds the page links on the origin", () => {
    const settings = prod();
    expect([teamPageUrl(settings), contactPageUrl(settings), teamPricingUrl(settings), referralPageUrl(settings)]).toEqual([
      "https://vumo.app/app/account/team",
      "https://vumo.app/contact",
      "https://vumo.app/pricing#team",
      "https://vumo.app/referral",
    ]);
  });
});

describe("resolveVoiceRelayUrl", () => {
  it.each<[BuildSettings, string]>([
    [prod(), "ws://127.0.0.1:13399"],
    [prod({ voiceRelayUrl: "  wss://relay.vumo.app/ws " }), "wss://relay.vumo.app/ws"],
    [dev({ voiceRelayUrl: "not a url" }), "not a url"],
  ])("%j", (settings, expected) => {
    expect(resolveVoiceRelayUrl(settings)).toBe(expected);
  });
});

describe("resolveErrorReportingOptions", () => {
  const dsn = "https://0123456789abcdef0123456789abcdef@ingest.errors.test/42";

  it.each<[string, BuildSettings, unknown]>([
    ["no DSN in production", prod(), null],
    ["DSN outside production without the enable flag", dev({ errorReportingDsn: dsn }), null],
    [
      "production defaults",
      prod({ errorReportingDsn: ` ${dsn} ` }),
      { dsn, environment: "production", release: "desktop@1.3.3", tracesSampleRate: 0, replaysSessionSampleRate: 0, replaysOnErrorSampleRate: 0 },
    ],
    [
      "enabled outside production",
      dev({ errorReportingDsn: dsn, errorReportingEnabled: "on", errorReportingTracesRate: "0.5", errorReportingReplaysOnErrorRate: "1" }),
      { dsn, environment: "development", release: "desktop@1.3.3", tracesSampleRate: 0.5, replaysSessionSampleRate: 0, replaysOnErrorSampleRate: 1 },
    ],
    [
      "explicit names",
      prod({ errorReportingDsn: dsn, errorReportingEnvironment: " staging ", errorReportingRelease: "desktop@9", errorReportingReplaysSessionRate: " " }),
      { dsn, environment: "staging", release: "desktop@9", tracesSampleRate: 0, replaysSessionSampleRate: 0, replaysOnErrorSampleRate: 0 },
    ],
    [
      "no mode falls back to development",
      { production: false, errorReportingDsn: dsn, errorReportingEnabled: "1" },
      { dsn, environment: "development", release: "desktop@1.3.3", tracesSampleRate: 0, replaysSessionSampleRate: 0, replaysOnErrorSampleRate: 0 },
    ],
  ])("%s", (_name, settings, expected) => {
    expect(resolveErrorReportingOptions(settings)).toEqual(expected);
  });

  it.each<[keyof BuildSettings, string, string]>([
    ["errorReportingTracesRate", "1.01", "VITE_VUMO_ERROR_REPORTING_TRACES_RATE"],
    ["errorReportingReplaysSessionRate", "half", "VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE"],
    ["errorReportingReplaysOnErrorRate", "Infinity", "VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE"],
    ["errorReportingTracesRate", "-0.1", "VITE_VUMO_ERROR_REPORTING_TRACES_RATE"],
  ])("refuses %s = %s", (key, value, name) => {
    const settings = prod({ errorReportingDsn: dsn, [key]: value });
    expect(() => resolveErrorReportingOptions(settings)).toThrow(new Error(`${name} must be a number between 0 and 1`));
  });
});
