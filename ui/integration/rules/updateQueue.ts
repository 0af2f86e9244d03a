// Updates of one rule go out one after the other, and an answer counts only while no newer change
// of that rule waits behind it: quick edits (rename, then add a domain) can no longer cross, and an
// earlier answer can no longer overwrite a later local change.
export type QueuedUpdate<T> =
  | { ok: true; value: T; latest: boolean }
  | { ok: false; error: unknown; latest: boolean };

export interface RuleUpdateQueue {
  run<T>(ruleId: number, send: () => Promise<T>): Promise<QueuedUpdate<T>>;
  // Whether a change of the rule is queued or on its way.
  pending(ruleId: number): boolean;
}

export function createRuleUpdateQueue(): RuleUpdateQueue {
  const tails = new Map<number, Promise<unknown>>();
  const tickets = new Map<number, number>();
  const inFlight = new Map<number, number>();

  return {
    run<T>(ruleId: number, send: () => Promise<T>): Promise<QueuedUpdate<T>> {
      const ticket = (tickets.get(ruleId) ?? 0) + 1;
      tickets.set(ruleId, ticket);
      inFlight.set(ruleId, (inFlight.get(ruleId) ?? 0) + 1);
      const previous = tails.get(ruleId) ?? Promise.resolve();
      const settle = (result: { ok: true; value: T } | { ok: false; error: unknown }): QueuedUpdate<T> => {
        const left = (inFlight.get(ruleId) ?? 1) - 1;
        if (left === 0) {
          inFlight.delete(ruleId);
          tails.delete(ruleId);
        } else inFlight.set(ruleId, left);
        return { ...result, latest: tickets.get(ruleId) === ticket };
      };
      const result = previous.then(
        () => send().then(
          (value) => settle({ ok: true, value }),
          (error: unknown) => settle({ ok: false, error }),
        ),
      );
      tails.set(ruleId, result);
      return result;
    },
    pending(ruleId: number): boolean {
      return (inFlight.get(ruleId) ?? 0) > 0;
    },
  };
}
