// The dictation services of the practice: the user is not signed in yet, so the relay hears of no
// organisation context; the build's relay settings and the anomaly reports are the dictation's own.
import { shellDictationServices, type RelayServices } from "../../dictation";

export const practiceDictationServices: RelayServices = {
  relayBuildSettings: shellDictationServices.relayBuildSettings,
  getStoredActiveContextKey: () => null,
  reportRelayTransportAnomaly: shellDictationServices.reportRelayTransportAnomaly,
};
