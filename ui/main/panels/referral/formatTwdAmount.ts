import { formatGrouped } from "../../../design";

// New Taiwan dollars with en-US digit grouping, as in "NT$ 12,500".
export function formatTwdAmount(amount: number): string {
  return `NT$ ${formatGrouped(amount)}`;
}
