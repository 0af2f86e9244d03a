// Self-update and the desktop version gate.
export * from "./appUpdater";
export * from "./UpdateGate";
export * from "./UpdatePill";
export * from "./updaterAttempt";
export * from "./useAppUpdater";
export * from "./useDesktopVersionGate";
export * from "./versionPolicy";
export * from "./versions";
