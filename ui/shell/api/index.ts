// The cloud API of the web UI.
export * from "./activeContextStore";
export * from "./client";
export * from "./dictionaries";
export * from "./errors";
export * from "./instances";
export * from "./organizationContexts";
export * from "./voiceUsage";
export { getClientInfo } from "./clientInfo";
