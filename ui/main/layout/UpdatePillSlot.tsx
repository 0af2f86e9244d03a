// Where the sidebar's update pill goes: the running version and the latest one known. Draws
// nothing until the updater's pill takes this place.
export interface UpdatePillSlotProps {
  currentVersion: string;
  latestVersion?: string;
}

export function UpdatePillSlot(_props: UpdatePillSlotProps) {
  return null;
}
