// A screen the user can act on (the sign-in form, the wizard, the signed-in layout, the update
// screen): the first of them drawn tells the shell so (see announceFirstScreen).
import { useEffect } from "react";
import { announceFirstScreen } from "./bridge";

export function useFirstScreen(): void {
  useEffect(announceFirstScreen, []);
}
