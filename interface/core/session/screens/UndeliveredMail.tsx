// What the screens that send mail say when this Calamo has no mail server: nothing left the
// machine. In the desktop program the mails are shown here ("Messages on this computer"), and a
// link in one opens inside the program; on the web the author is sent to whoever runs the service.
import { useQuery } from "@tanstack/react-query";
import { Mail } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { isDesktop } from "@/core/host/host";
import { toast } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { NO_MAIL_SERVER } from "./authText";
import { followMailLink, listOutbox, mailLinks, type OutboxMessage } from "../data/outbox";

const LINK_LABEL: Record<string, string> = {
  recovery: "Reset password in Calamo",
  signup: "Confirm account in Calamo",
  email_change: "Confirm new email in Calamo",
  invite: "Accept invitation in Calamo",
};

function formatDate(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleString();
}

function MessageItem({ message }: { message: OutboxMessage }) {
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const links = mailLinks(message.text);
  const handleFollow = async (link: (typeof links)[number]) => {
    setBusy(true);
    try {
      navigate(await followMailLink(link), { replace: true });
    } catch (error) {
      toast({ title: "Link not accepted", description: messageOf(error), variant: "destructive" });
    } finally {
      setBusy(false);
    }
  };
  return (
    <li className="space-y-2 rounded-md border border-border p-3 text-left text-sm">
      <div className="flex justify-between gap-2">
        <span className="font-medium">{message.subject}</span>
        <span className="shrink-0 text-xs text-muted-foreground">{formatDate(message.date)}</span>
      </div>
      <div className="text-xs text-muted-foreground">To: {message.to}</div>
      {links.length > 0 ? (
        links.map((link) => (
          <Button key={link.href} size="sm" disabled={busy} onClick={() => void handleFollow(link)}>
            {LINK_LABEL[link.type] ?? "Open link in Calamo"}
          </Button>
        ))
      ) : (
        <p className="whitespace-pre-wrap text-xs">{message.text}</p>
      )}
    </li>
  );
}

/** The outbox of the desktop program's data folder, newest first. */
export function MessagesOnThisComputer() {
  const outbox = useQuery({
    queryKey: ["desktop-outbox"],
    queryFn: listOutbox,
    staleTime: 0,
    retry: false,
  });
  return (
    <section aria-labelledby="outbox-heading" className="space-y-2">
      <h2 id="outbox-heading" className="flex items-center gap-2 text-sm font-semibold">
        <Mail className="size-4" aria-hidden="true" />
        Messages on this computer
      </h2>
      {outbox.isPending ? (
        <p className="text-xs text-muted-foreground">Loading messages...</p>
      ) : outbox.isError ? (
        <p className="text-xs text-destructive">The messages could not be read.</p>
      ) : outbox.data.length === 0 ? (
        <p className="text-xs text-muted-foreground">No messages.</p>
      ) : (
        <ul className="max-h-72 space-y-2 overflow-y-auto">
          {outbox.data.map((message) => (
            <MessageItem key={message.id} message={message} />
          ))}
        </ul>
      )}
      <Button variant="outline" size="sm" onClick={() => void outbox.refetch()}>
        Refresh
      </Button>
    </section>
  );
}

/** The no-mail-server note, with the messages themselves in the desktop program. */
export function UndeliveredMail() {
  const desktop = isDesktop();
  return (
    <div className="space-y-4" data-testid="undelivered-mail">
      <p role="status" className="rounded-md border border-border p-3 text-sm">
        {desktop ? NO_MAIL_SERVER.desktop : NO_MAIL_SERVER.web}
      </p>
      {desktop && <MessagesOnThisComputer />}
    </div>
  );
}
