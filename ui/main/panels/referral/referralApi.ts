// The signed-in user's referral record (GET /api/v1/referral) and the link to share.
import { useCallback, useEffect, useRef, useState } from "react";
import { z } from "zod";
import type { ApiClient } from "../../../shell/api";

const referralSchema = z.object({
  enabled: z.boolean(),
  code: z.string().nullish(),
  shareUrl: z.string().nullish(),
  referredCount: z.number().nullish(),
  qualifiedCount: z.number().nullish(),
  totalEarnedTwd: z.number().nullish(),
});

export type ReferralRecord = z.infer<typeof referralSchema>;

export async function fetchReferral(client: ApiClient): Promise<ReferralRecord> {
  return referralSchema.parse(await client.request("/api/v1/referral"));
}

// The web site's own link when the build knows its origin, else the service's, else a relative one.
export function referralShareUrl(code: string, serviceShareUrl: string | null | undefined, webOrigin: string | null): string {
  const encoded = encodeURIComponent(code);
  if (webOrigin) return `${webOrigin}/?ref=${encoded}`;
  if (serviceShareUrl) return serviceShareUrl;
  return `/?ref=${encoded}`;
}

export function useReferral({ enabled, fetchFn }: { enabled: boolean; fetchFn: () => Promise<ReferralRecord> }) {
  const [referral, setReferral] = useState<ReferralRecord | null>(null);
  const [loading, setLoading] = useState(enabled);
  const sequence = useRef(0);
  const fetchRef = useRef(fetchFn);
  fetchRef.current = fetchFn;

  const refresh = useCallback(async () => {
    const current = ++sequence.current;
    setLoading(true);
    try {
      const record = await fetchRef.current();
      if (current === sequence.current) setReferral(record);
    } catch (error) {
      if (current !== sequence.current) return;
      console.warn("referral: Referral probe failed", error);
      setReferral(null);
    } finally {
      if (current === sequence.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void refresh();
    return () => void (sequence.current += 1);
  }, [enabled, refresh]);

  return { referral, loading, refresh };
}
