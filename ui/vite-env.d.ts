/// <reference types="vite/client" />

// Build-time settings of the web UI, given as environment variables when `vite build` runs.
// A release build sets VITE_VUMO_PRODUCTION_BUILD=true together with its endpoints; every other
// build is a development build that talks to the local stand-in of the cloud service.
interface ImportMetaEnv {
  readonly VITE_VUMO_PRODUCTION_BUILD?: string;
  readonly VITE_VUMO_API_BASE_URL?: string;
  readonly VITE_VUMO_WEB_BASE_URL?: string;
  readonly VITE_VUMO_ALLOW_LOCAL_API_IN_BUILD?: string;
  readonly VITE_VUMO_VOICE_RELAY_URL?: string;
  readonly VITE_VUMO_ERROR_REPORTING_DSN?: string;
  readonly VITE_VUMO_ERROR_REPORTING_ENABLED?: string;
  readonly VITE_VUMO_ERROR_REPORTING_ENVIRONMENT?: string;
  readonly VITE_VUMO_ERROR_REPORTING_RELEASE?: string;
  readonly VITE_VUMO_ERROR_REPORTING_TRACES_RATE?: string;
  readonly VITE_VUMO_ERROR_REPORTING_REPLAYS_SESSION_RATE?: string;
  readonly VITE_VUMO_ERROR_REPORTING_REPLAYS_ON_ERROR_RATE?: string;
  readonly VITE_VUMO_DEBUG_VERBOSE?: string;
  readonly VITE_VUMO_DEV_BUILD?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

// Whether the bundle carries the error reporter's tracing and session replay (the build's rates).
declare const __VUMO_SHIPS_REPORTING_TRACING__: boolean;
declare const __VUMO_SHIPS_REPORTING_REPLAY__: boolean;
