export * from "./powerProfiles";
