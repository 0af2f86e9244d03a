// Auxiliary windows are transparent around what their page draws: while such a page is mounted,
// the document, the body and the root element paint nothing of their own.
import { useEffect } from "react";

// Makes the page transparent and returns the function that puts the inline styles back exactly
// as they were.
export function makeWindowTransparent(): () => void {
  const html = document.documentElement;
  const body = document.body;
  const root = document.getElementById("root");
  const saved = {
    html: html.style.cssText,
    body: body.style.cssText,
    root: root ? root.style.cssText : null,
  };
  html.style.background = "transparent";
  body.style.margin = "0";
  body.style.background = "transparent";
  body.style.overflow = "hidden";
  if (root) root.style.background = "transparent";
  return () => {
    html.style.cssText = saved.html;
    body.style.cssText = saved.body;
    if (root && saved.root !== null) root.style.cssText = saved.root;
  };
}

// The page is transparent from its first effect until it unmounts.
export function useTransparentWindow(): void {
  useEffect(() => makeWindowTransparent(), []);
}
