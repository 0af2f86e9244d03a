// The entry: the one place that knows every area. It hands the ground the route table and the
// merged texts, and loads the page's one style sheet.
import "./app.css";
import { windowRoutes } from "./routes";
import { bootstrapApp } from "./shell/bootstrap";
import { translationResources } from "./texts";

bootstrapApp({ routes: windowRoutes, resources: translationResources });
