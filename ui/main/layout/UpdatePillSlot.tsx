// The sidebar's update pill with the main window's own updater (it checks only when clicked). The
// latest version is the policy's when it names one, else the version the updater found.
import { UpdatePill, useAppUpdater } from "../../shell/updates";

export interface UpdatePillSlotProps {
  currentVersion: string;
  latestVersion?: string;
}

export function UpdatePillSlot({ currentVersion, latestVersion }: UpdatePillSlotProps) {
  const updater = useAppUpdater({ autoCheck: false });
  return (
    <UpdatePill
      currentVersion={currentVersion}
      latestVersion={latestVersion ?? updater.updateInfo?.version ?? null}
      updater={updater}
    />
  );
}
