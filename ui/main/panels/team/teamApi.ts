// The caller's organisation on the cloud service: GET /api/v1/organizations/me in one of three
// shapes (no team, member view, owner view), and the owner's invitations and removals.
import { z } from "zod";
import type { ApiClient } from "../../../shell/api";

const memberSchema = z.object({ id: z.union([z.string(), z.number()]), email: z.string(), role: z.string(), status: z.string() });
export type OrganizationMember = z.infer<typeof memberSchema>;

const orgSchema = z.object({ id: z.union([z.string(), z.number()]), name: z.string() }).passthrough();

const viewSchema = z.object({
  organization: orgSchema.nullable(),
  membership: z.object({ status: z.string() }).passthrough().nullish(),
  seatUsage: z.unknown().optional(),
  seatedIn: z
    .object({ organization: z.object({ name: z.string() }).passthrough(), status: z.string() })
    .passthrough()
    .nullish(),
  members: z.array(memberSchema).optional(),
});

export type MyOrganizationView = z.infer<typeof viewSchema>;

export function isOwnerView(view: MyOrganizationView): boolean {
  return view.organization !== null && view.seatUsage !== undefined;
}

export async function fetchMyOrganization(client: ApiClient): Promise<MyOrganizationView> {
  return viewSchema.parse(await client.request("/api/v1/organizations/me"));
}

export async function inviteOrganizationMember(
  client: ApiClient,
  organizationId: string | number,
  body: { email: string },
): Promise<void> {
  await client.request(`/api/v1/organizations/${encodeURIComponent(String(organizationId))}/members`, {
    method: "POST",
    body: JSON.stringify({ email: body.email }),
  });
}

export async function removeOrganizationMember(
  client: ApiClient,
  organizationId: string | number,
  memberId: string | number,
): Promise<void> {
  await client.request(
    `/api/v1/organizations/${encodeURIComponent(String(organizationId))}/members/${encodeURIComponent(String(memberId))}`,
    { method: "DELETE" },
  );
}

// The one mapping of membership states to texts, used by the badge and the members table.
export function teamStatusKey(status: string | undefined): "team.statusActive" | "team.statusRevoked" | "team.statusInvited" {
  if (status === "active") return "team.statusActive";
  if (status === "revoked") return "team.statusRevoked";
  return "team.statusInvited";
}
