import { bootstrapApp } from "./shell/bootstrap";

bootstrapApp();
