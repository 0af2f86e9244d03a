// The rule list the signed-in user's dictations resolve against: loaded at sign-in (and again
// when the rules change), the cached copy when the load fails, dropped at sign-out.
import { loadPowerProfiles, readCachedPowerProfiles, type UserId } from "./api";
import type { PowerProfile } from "./schema";

export interface RulesUser {
  id: UserId;
}

export class SignedInRules {
  private profiles: PowerProfile[] = [];
  private userId: UserId | null = null;
  private load = 0;

  // The user now signed in, or null; a load still running for an earlier call is dropped.
  follow(user: RulesUser | null): void {
    const load = ++this.load;
    if (!user) {
      this.profiles = [];
      this.userId = null;
      return;
    }
    this.userId = user.id;
    loadPowerProfiles(user.id)
      .catch(() => readCachedPowerProfiles(user.id))
      .then((profiles) => {
        if (load === this.load && this.userId === user.id) this.profiles = profiles;
      })
      .catch(() => undefined);
  }

  // The list for a dictation that starts now: the loaded one, or the cached copy while the load runs.
  forDictation(user: RulesUser | null): PowerProfile[] {
    if (!user) return [];
    if (this.profiles.length > 0) return this.profiles;
    return readCachedPowerProfiles(user.id);
  }
}
