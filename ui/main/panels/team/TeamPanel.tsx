// The "team" view, shown to owners of a team workspace: no team yet, a member's badge, or the
// member list with invitations by e-mail and removal. Billing and seats live on the web site.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../../shell/api";
import { invokeCommand } from "../../../shell/bridge";
import { teamPageUrl } from "../../../shell/buildSettings";
import { failedLinkAddress, openExternalUrl } from "../../../shell/openExternalUrl";
import { OpenLinkFailure } from "../../layout/OpenLinkFailure";
import { Button, Field, Input, PageHeader, useVumoConfirm } from "../../../design";
import {
  fetchMyOrganization,
  inviteOrganizationMember,
  isOwnerView,
  removeOrganizationMember,
  teamStatusKey,
  type MyOrganizationView,
  type OrganizationMember,
} from "./teamApi";

type InvokeFn = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export interface TeamPanelProps {
  loadContext?: () => Promise<MyOrganizationView>;
  invokeFn?: InvokeFn;
}

export function TeamPanel({
  loadContext = () => fetchMyOrganization(apiClient),
  invokeFn = invokeCommand,
}: TeamPanelProps) {
  const { t } = useTranslation("desktop");
  const [data, setData] = useState<MyOrganizationView | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The address of the web team page when it could not be opened.
  const [openFailure, setOpenFailure] = useState<string | null>(null);
  const loadRef = useRef(loadContext);
  loadRef.current = loadContext;
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      const view = await loadRef.current();
      if (!mounted.current) return;
      setData(view);
      setError(null);
    } catch (caught) {
      console.warn("team: failed to load the organization", caught);
      if (mounted.current) setError(t("team.errGeneric"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const openWebTeamPage = useCallback(() => {
    setOpenFailure(null);
    openExternalUrl(teamPageUrl, invokeFn).catch((caught) => {
      console.warn("team: failed to open the web team page", caught);
      if (mounted.current) setOpenFailure(failedLinkAddress(caught));
    });
  }, [invokeFn]);

  let body = null;
  if (!loading && data) {
    const seatedIn = data.seatedIn;
    if (data.organization === null) {
      body = (
        <section className="team-sec" data-team-section="no-team">
          <h2>{t("team.noTeamHeading")}</h2>
          <p className="note">{t("team.noTeamBody")}</p>
          <Button size="sm" onClick={openWebTeamPage}>
            {t("team.manageBillingCta")}
          </Button>
        </section>
      );
    } else if (!isOwnerView(data)) {
      body = <TeamMemberBadge orgName={data.organization.name} status={data.membership?.status} />;
    } else {
      body = (
        <>
          {seatedIn && (seatedIn.status === "active" || seatedIn.status === "invited") ? (
            <TeamMemberBadge orgName={seatedIn.organization.name} status={seatedIn.status} />
          ) : null}
          <TeamOwnerManagement
            organizationId={data.organization.id}
            members={data.members ?? []}
            onOpenWeb={openWebTeamPage}
            reload={reload}
          />
        </>
      );
    }
  }
  return (
    <section className="team-panel" data-team="">
      <PageHeader title={t("team.title")} subtitle={t("team.subtitle")} />
      {loading ? <p className="empty">{t("team.inviting")}</p> : null}
      {error ? (
        <p className="alert show" role="alert">
          {error}
        </p>
      ) : null}
      {openFailure !== null ? <OpenLinkFailure address={openFailure} fallback={t("team.errGeneric")} /> : null}
      {body}
    </section>
  );
}

export function TeamMemberBadge({ orgName, status }: { orgName: string; status: string | undefined }) {
  const { t } = useTranslation("desktop");
  return (
    <section className="team-sec" data-team-section="member">
      <h2>{t("team.memberBadgeTitle")}</h2>
      <p className="note">{t("team.memberBadgeBody", { org: orgName })}</p>
      <p className="team-status">
        <span className="meta">{t("team.colStatus")}</span>
        <span className="team-dot" data-status={status} aria-hidden="true" />
        <span>{t(teamStatusKey(status))}</span>
      </p>
    </section>
  );
}

interface OwnerProps {
  organizationId: string | number;
  members: OrganizationMember[];
  onOpenWeb: () => void;
  reload: () => Promise<void>;
}

export function TeamOwnerManagement({ organizationId, members, onOpenWeb, reload }: OwnerProps) {
  const { t } = useTranslation(["desktop", "common"]);
  const confirm = useVumoConfirm();
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [removingId, setRemovingId] = useState<string | number | null>(null);
  const [opError, setOpError] = useState<string | null>(null);

  const sendInvite = async () => {
    const address = email.trim();
    if (!address || sending) return;
    setSending(true);
    setOpError(null);
    try {
      await inviteOrganizationMember(apiClient, organizationId, { email: address });
      setEmail("");
      await reload();
    } catch (caught) {
      console.warn("team: invitation failed", caught);
      setOpError(t("desktop:team.errGeneric"));
    } finally {
      setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    void sendInvite();
  };

  const removeMember = async (member: OrganizationMember) => {
    const confirmed = await confirm({
      title: t("desktop:team.revokeDialogTitle"),
      message: t("desktop:team.revokeDialogDescription", { email: member.email }),
      confirmText: t("desktop:team.revoke"),
      cancelText: t("desktop:team.revokeCancelButton"),
    });
    if (!confirmed) return;
    setRemovingId(member.id);
    setOpError(null);
    try {
      await removeOrganizationMember(apiClient, organizationId, member.id);
      await reload();
    } catch (caught) {
      console.warn("team: removal failed", caught);
      setOpError(t("desktop:team.errGeneric"));
    } finally {
      setRemovingId(null);
    }
  };

  return (
    <section className="team-owner" data-team-section="owner">
      <div className="team-owner-top">
        <Button size="sm" variant="secondary" onClick={onOpenWeb}>
          {t("desktop:team.manageBillingCta")}
        </Button>
      </div>
      <div className="team-invite">
        <Field label={t("desktop:team.inviteEmailField")} htmlFor="team-invite-email">
          <Input
            id="team-invite-email"
            type="email"
            placeholder={t("desktop:team.inviteEmailPlaceholder")}
            value={email}
            disabled={sending}
            onChange={(event) => setEmail(event.target.value)}
            onKeyDown={onKeyDown}
          />
        </Field>
        <Button size="control" disabled={sending || !email.trim()} onClick={() => void sendInvite()}>
          {sending ? t("desktop:team.inviting") : t("desktop:team.inviteButton")}
        </Button>
      </div>
      {opError ? (
        <p className="alert show" role="alert">
          {opError}
        </p>
      ) : null}
      <h2 className="team-members-heading">{t("desktop:team.membersHeading")}</h2>
      <table className="team-table">
        <thead>
          <tr>
            <th>{t("desktop:team.colEmail")}</th>
            <th>{t("desktop:team.colRole")}</th>
            <th>{t("desktop:team.colStatus")}</th>
            <th className="team-actions">{t("desktop:team.colActions")}</th>
          </tr>
        </thead>
        <tbody>
          {members.map((member) => (
            <tr key={member.id} data-member={member.email}>
              <td>{member.email}</td>
              <td>{member.role === "owner" ? t("desktop:team.roleOwner") : t("desktop:team.roleMember")}</td>
              <td className={member.status === "active" ? undefined : "team-muted"}>
                <span className="team-dot" data-status={member.status} aria-hidden="true" />
                {t(`desktop:${teamStatusKey(member.status)}`)}
              </td>
              <td className="team-actions">
                {member.role !== "owner" ? (
                  <Button
                    size="sm"
                    variant="ghost"
                    disabled={removingId === member.id}
                    onClick={() => void removeMember(member)}
                  >
                    {removingId === member.id ? t("desktop:team.revoking") : t("desktop:team.revoke")}
                  </Button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
