// Whether the onboarding wizard was finished once: the persisted flag, read on mount.
import { useCallback, useEffect, useState } from "react";
import { storeFile } from "../../shell/store";

export const WIZARD_STORE = "onboarding-wizard-store.json";
export const WIZARD_DONE_KEY = "wizard-onboarding-completed";

const store = () => storeFile(WIZARD_STORE);

export interface OnboardingWizardProgress {
  needsWizard: boolean;
  isLoading: boolean;
  completeWizard(): Promise<boolean>;
}

export function useOnboardingWizardProgress(): OnboardingWizardProgress {
  const [done, setDone] = useState(false);
  const [isLoading, setIsLoading] = useState(true);

  useEffect(() => {
    let mounted = true;
    store()
      .get(WIZARD_DONE_KEY)
      .then(
        (value) => {
          if (mounted) setDone(value === true);
        },
        (error) => console.warn("Failed to read the onboarding wizard flag", error),
      )
      .finally(() => {
        if (mounted) setIsLoading(false);
      });
    return () => {
      mounted = false;
    };
  }, []);

  const completeWizard = useCallback(async () => {
    try {
      await store().set(WIZARD_DONE_KEY, true);
      setDone(true);
      return true;
    } catch (error) {
      console.warn("Failed to store the onboarding wizard flag", error);
      return false;
    }
  }, []);

  return { needsWizard: !done, isLoading, completeWizard };
}
