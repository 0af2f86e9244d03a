// Build-time settings: read once from the build's environment, validated and turned into the
// endpoints and options the rest of the web UI uses. Every resolver takes the settings as an
// argument so tests can give their own; errors are thrown when a value is asked for.

export interface BuildSettings {
  production: boolean;
  mode?: string;
  apiBaseUrl?: string;
  webBaseUrl?: string;
  allowLocalApiInBuild?: string;
  voiceRelayUrl?: string;
  errorReportingDsn?: string;
  errorReportingEnabled?: string;
  errorReportingEnvironment?: string;
  errorReportingRelease?: string;
  errorReportingTracesRate?: string;
  errorReportingReplaysSessionRate?: string;
  errorReportingReplaysOnErrorRate?: string;
  debugVerbose?: string;
  devBuild?: string;
}

export interface ErrorReportingOptions {
  dsn: string;
  environment: string;
  release: string;
  tracesSampleRate: number;
  replaysSessionSampleRate: number;
  replaysOnErrorSampleRate: number;
}

// The names under which the build knows each setting; error messages quote them.
export const buildSettingNames = {
  production: "VITE_VUMO_PRODUCTION_BUILD",
  apiBaseUrl: "VITE_VUMO_API_BASE_URL",
  webBaseUrl: "VITE_VUMO_WEB_BASE_URL",
  allowLocalApiInBuild: "VITE_VUMO_ALLOW_LOCAL_API_IN_BUILD",
  voiceRelayUrl: "VITE_VUMO_VOICE_RELAY_URL",
  errorReportingDsn: "VITE_VUMO_ERROR_REPORTING_DSN",
  errorReportingEnabled: "VITE_VUMO_ERROR_REPORTING_ENABLED",
  errorReportingEnvironment: "VITE_VUMO_ERROR_REPORTING_ENVIRONMENT",
  errorReportingRelease: "VITE_VUMO_ERROR_REPORTING_RELEASE",
  errorReportingTracesRate: "VITE_VUMO_ERROR_REPORTING_TRACES_RATE",
  errorReportingReplaysSessionRate: "VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE",
  errorReportingReplaysOnErrorRate: "VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE",
  debugVerbose: "VITE_VUMO_DEBUG_VERBOSE",
  devBuild: "VITE_VUMO_DEV_BUILD",
} as const;

export const builtInAppVersion = "1.3.3";
export const developmentApiUrl = "http://localhost:13388";
export const developmentWebUrl = "http://localhost:5426";
export const developmentVoiceRelayUrl = "ws://127.0.0.1:13399";
export const serviceDomainSuffix = ".vumo.app";
export const serviceWebOriginExample = "https://vumo.app";
export const supportEmailAddress = "support@vumo.app";
export const voiceRelayMaxConnectAttempts = 3;
export const voiceRelayReconnectDelayMs = 250;

export const buildSettings: BuildSettings = {
  production: import.meta.env.VITE_VUMO_PRODUCTION_BUILD?.trim().toLowerCase() === "true",
  mode: import.meta.env.MODE,
  apiBaseUrl: import.meta.env.VITE_VUMO_API_BASE_URL,
  webBaseUrl: import.meta.env.VITE_VUMO_WEB_BASE_URL,
  allowLocalApiInBuild: import.meta.env.VITE_VUMO_ALLOW_LOCAL_API_IN_BUILD,
  voiceRelayUrl: import.meta.env.VITE_VUMO_VOICE_RELAY_URL,
  errorReportingDsn: import.meta.env.VITE_VUMO_ERROR_REPORTING_DSN,
  errorReportingEnabled: import.meta.env.VITE_VUMO_ERROR_REPORTING_ENABLED,
  errorReportingEnvironment: import.meta.env.VITE_VUMO_ERROR_REPORTING_ENVIRONMENT,
  errorReportingRelease: import.meta.env.VITE_VUMO_ERROR_REPORTING_RELEASE,
  errorReportingTracesRate: import.meta.env.VITE_VUMO_ERROR_REPORTING_TRACES_RATE,
  errorReportingReplaysSessionRate: import.meta.env.VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE,
  errorReportingReplaysOnErrorRate: import.meta.env.VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE,
  debugVerbose: import.meta.env.VITE_VUMO_DEBUG_VERBOSE,
  devBuild: import.meta.env.VITE_VUMO_DEV_BUILD,
};

const TRUTHY = new Set(["1", "true", "yes", "on"]);

export function isTruthyFlag(value: string | undefined | null): boolean {
  if (typeof value !== "string") return false;
  return TRUTHY.has(value.trim().toLowerCase());
}

const LOOPBACK_V4 = /^127(\.\d{1,3}){3}$/;
const MAPPED_V4 = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/;

export function isLocalHost(host: string): boolean {
  let name = host.toLowerCase();
  if (name.startsWith("[") && name.endsWith("]")) name = name.slice(1, -1);
  name = name.replace(/\.+$/, "");
  if (name === "localhost" || name.endsWith(".localhost")) return true;
  if (name === "0.0.0.0" || name === "::" || name === "::1") return true;
  if (LOOPBACK_V4.test(name)) return true;
  const mapped = MAPPED_V4.exec(name);
  if (mapped) {
    const high = parseInt(mapped[1], 16);
    const low = parseInt(mapped[2], 16);
    return (high >= 0x7f00 && high <= 0x7fff) || (high === 0 && low === 0);
  }
  return false;
}

function trimmed(value: string | undefined): string {
  return (value ?? "").trim();
}

function parseAbsoluteUrl(value: string, settingName: string): URL {
  try {
    return new URL(value);
  } catch {
    throw new Error(`${settingName} must be a valid absolute URL: ${value}`);
  }
}

function tryParseUrl(value: string): URL | null {
  try {
    return new URL(value);
  } catch {
    return null;
  }
}

function allowsLocal(settings: BuildSettings): boolean {
  return isTruthyFlag(settings.allowLocalApiInBuild);
}

export function resolveApiBaseUrl(settings: BuildSettings = buildSettings): string {
  const name = buildSettingNames.apiBaseUrl;
  const configured = trimmed(settings.apiBaseUrl);
  if (settings.production && configured === "") throw new Error(`${name} must be set for production builds`);
  const value = configured === "" ? developmentApiUrl : configured;
  const parsed = parseAbsoluteUrl(value, name);
  if (settings.production && isLocalHost(parsed.hostname) && !allowsLocal(settings)) {
    throw new Error(`${name} cannot point to a local address in production builds`);
  }
  return value.replace(/\/+$/, "");
}

export function resolveWebOrigin(settings: BuildSettings = buildSettings): string {
  const name = buildSettingNames.webBaseUrl;
  const configured = trimmed(settings.webBaseUrl);
  if (configured !== "") {
    const parsed = parseAbsoluteUrl(configured, name);
    if (parsed.protocol !== "http:" && parsed.protocol !== "https:") {
      throw new Error(`${name} must use http or https: ${configured}`);
    }
    const bareOrigin =
      /^\/*$/.test(parsed.pathname) && parsed.search === "" && parsed.hash === "" &&
      parsed.username === "" && parsed.password === "";
    if (!bareOrigin) {
      throw new Error(`${name} must be a bare origin (no path, query, fragment, or credentials): ${configured}`);
    }
    if (settings.production && isLocalHost(parsed.hostname) && !allowsLocal(settings)) {
      throw new Error(`${name} cannot point to a local address in production builds`);
    }
    return parsed.origin;
  }

  const api = tryParseUrl(resolveApiBaseUrl(settings));
  if (!api || isLocalHost(api.hostname)) return developmentWebUrl;
  const host = api.hostname.toLowerCase().replace(/\.+$/, "");
  if (settings.production && host !== serviceDomainSuffix.slice(1) && !host.endsWith(serviceDomainSuffix)) {
    throw new Error(
      `Cannot derive the web origin from API host "${api.hostname}": it is outside ${serviceDomainSuffix}, ` +
        `so stripping the api- prefix would produce a host that does not exist. ` +
        `Set ${name} explicitly for this build (e.g. ${serviceWebOriginExample}).`,
    );
  }
  const webHost = /^api[-.]/.test(api.hostname) ? api.hostname.slice(4) : api.hostname;
  return `${api.protocol}//${webHost}${api.port ? `:${api.port}` : ""}`;
}

export const teamPageUrl = (settings: BuildSettings = buildSettings) => `${resolveWebOrigin(settings)}/app/account/team`;
export const contactPageUrl = (settings: BuildSettings = buildSettings) => `${resolveWebOrigin(settings)}/contact`;
export const teamPricingUrl = (settings: BuildSettings = buildSettings) => `${resolveWebOrigin(settings)}/pricing#team`;
export const referralPageUrl = (settings: BuildSettings = buildSettings) => `${resolveWebOrigin(settings)}/referral`;

export function resolveVoiceRelayUrl(settings: BuildSettings = buildSettings): string {
  return trimmed(settings.voiceRelayUrl) || developmentVoiceRelayUrl;
}

function readRate(value: string | undefined, settingName: string): number {
  const text = trimmed(value);
  if (text === "") return 0;
  const rate = Number(text);
  if (!Number.isFinite(rate) || rate < 0 || rate > 1) throw new Error(`${settingName} must be a number between 0 and 1`);
  return rate;
}

export function resolveErrorReportingOptions(settings: BuildSettings = buildSettings): ErrorReportingOptions | null {
  const dsn = trimmed(settings.errorReportingDsn);
  if (dsn === "") return null;
  if (settings.mode !== "production" && !isTruthyFlag(settings.errorReportingEnabled)) return null;
  return {
    dsn,
    environment: trimmed(settings.errorReportingEnvironment) || settings.mode || "development",
    release: trimmed(settings.errorReportingRelease) || `desktop@${builtInAppVersion}`,
    tracesSampleRate: readRate(settings.errorReportingTracesRate, buildSettingNames.errorReportingTracesRate),
    replaysSessionSampleRate: readRate(
      settings.errorReportingReplaysSessionRate,
      buildSettingNames.errorReportingReplaysSessionRate,
    ),
    replaysOnErrorSampleRate: readRate(
      settings.errorReportingReplaysOnErrorRate,
      buildSettingNames.errorReportingReplaysOnErrorRate,
    ),
  };
}
