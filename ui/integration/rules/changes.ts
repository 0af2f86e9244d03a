// The editor tells the page when the stored rules changed, so dictations use the new rules from
// the next one on rather than from the next sign-in.
type Listener = () => void;
const listeners = new Set<Listener>();

export function onPowerProfilesChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function notifyPowerProfilesChanged(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.warn("A listener of the app profiles failed", error);
    }
  }
}
