// The "referral" view.
import { ReferralPanel } from "./referral/ReferralPanel";
import type { MainPanelProps } from "./types";

export function ReferralPanelView({ auth }: MainPanelProps) {
  return <ReferralPanel enabled={auth.isAuthenticated} />;
}
