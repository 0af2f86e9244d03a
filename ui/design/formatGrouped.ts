// Figures with en-US digit grouping, as in "12,500".
const grouping = new Intl.NumberFormat("en-US");

export function formatGrouped(value: number): string {
  return grouping.format(value);
}
