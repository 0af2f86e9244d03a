export * from "./historyStore";
