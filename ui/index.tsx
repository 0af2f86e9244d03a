// The entry: the one place that knows every area. It loads the page's one style sheet, draws the
// main window's first frame without the framework, and then starts the page (`start.ts`), whose
// code is compiled only then: compiling the framework and the texts before the first frame held
// the main window's first paint back by some 35 ms.
import "./app.css";
import { afterNextPaint } from "./design/afterNextPaint";
import { drawPermissionCheckScreen } from "./main/loadingScreenLayout";

const start = () => void import("./start").then(({ startPage }) => startPage());
const root = document.getElementById("root");
// The main window is the one without a fragment; a small window has nothing to draw until its
// page is there.
if (root && window.location.hash === "") {
  drawPermissionCheckScreen(root);
  afterNextPaint(start);
} else {
  start();
}
