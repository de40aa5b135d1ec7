import { Button } from "@/shared/ui/button";
import type { PendingInvitation } from "../model/types";

const ROLE_NAMES: Record<string, string> = {
  editor: "Editor",
  co_author: "Co-Author",
  viewer: "Reader",
};

export function InvitationsBanner({
  invitations,
  busy,
  onAccept,
  onDecline,
}: {
  invitations: PendingInvitation[];
  busy: boolean;
  onAccept: (id: string) => void;
  onDecline: (id: string) => void;
}) {
  if (invitations.length === 0) return null;
  return (
    <section className="mb-6 rounded-lg border border-primary/40 bg-primary/5 p-4">
      <h2 className="mb-3 font-semibold">
        {invitations.length === 1
          ? "You have a pending collaboration invitation"
          : `You have ${invitations.length} pending collaboration invitations`}
      </h2>
      <ul className="space-y-2">
        {invitations.map((invitation) => (
          <li key={invitation.id} className="flex flex-wrap items-center justify-between gap-2">
            <div>
              <p className="font-medium">&quot;{invitation.book_title}&quot;</p>
              <p className="text-sm text-muted-foreground">
                from {invitation.owner_name} · as {ROLE_NAMES[invitation.role] ?? invitation.role}
              </p>
            </div>
            <div className="flex gap-2">
              <Button size="sm" disabled={busy} onClick={() => onAccept(invitation.id)}>
                Accept
              </Button>
              <Button
                size="sm"
                variant="outline"
                disabled={busy}
                onClick={() => onDecline(invitation.id)}
              >
                Decline
              </Button>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
