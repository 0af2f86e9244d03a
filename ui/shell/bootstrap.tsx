import "../main/styles/app.css";
import { createRoot } from "react-dom/client";
import { WindowRouter } from "./WindowRouter";

export function bootstrapApp(): void {
  const element = document.getElementById("root");
  if (!element) throw new Error("Missing #root element");
  createRoot(element).render(<WindowRouter />);
}
