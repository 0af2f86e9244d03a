// The page's start once its first frame is drawn: the route table and the merged texts handed to
// the ground, which renders the window's page.
import { windowRoutes } from "./routes";
import { bootstrapApp } from "./shell/bootstrap";
import { translationResources } from "./texts";

export function startPage(): void {
  bootstrapApp({ routes: windowRoutes, resources: translationResources });
}
