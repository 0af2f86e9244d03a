const grouping = new Intl.NumberFormat("en-US");

export function formatGrouped(value: number): string {
  return grouping.format(value);
}

// New Taiwan dollars with en-US digit grouping, as in "NT$ 12,500".
export function formatTwdAmount(amount: number): string {
  return `NT$ ${grouping.format(amount)}`;
}
