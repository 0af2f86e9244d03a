// Joins class names (strings, lists, objects of flags) and lets a later utility class win over an
// earlier one of the same property, so a caller's className can override a component's default.
import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The theme's own scales, so the merger tells a font size (text-3xs) from a colour (text-error).
const mergeUtilities = extendTailwindMerge({
  extend: {
    theme: {
      text: ["3xs", "2xs", "xs", "sm", "base", "md", "lg", "xl", "2xl", "3xl"],
      color: ["background", "foreground", "surface", "muted", "border", "error", "error-soft", "success"],
      font: ["display", "body", "mono"],
    },
  },
});

export type { ClassValue };

export function classNames(...inputs: ClassValue[]): string {
  return mergeUtilities(clsx(inputs));
}
