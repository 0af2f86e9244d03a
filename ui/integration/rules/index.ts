export * from "./api";
export * from "./changes";
export * from "./domains";
export * from "./resolve";
export * from "./schema";
export * from "./session";
export * from "./signedIn";
export * from "./updateQueue";
