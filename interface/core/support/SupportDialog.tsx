import { useQuery } from "@tanstack/react-query";
import { CircleHelp, Copy, ExternalLink, Loader2, Mail, Sparkles } from "lucide-react";
import { useEffect, useId, useState, type FormEvent } from "react";
import { useLocation } from "react-router";
import { useServiceKind } from "@/core/session/data/serviceKind";
import { logger } from "@/core/logging";
import { toast } from "@/core/notices";
import { getPlatformLabel } from "@/core/platform";
import { useSignedInUser } from "@/core/session";
import { profileQuery } from "@/core/session/data/profile";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Field, SelectField, TextAreaField } from "@/shared/ui/field";
import { SUPPORT_EMAIL, submitSupportTicket, type TicketResult } from "./supportService";
import { registerSupportDialog as registerOpener } from "./registry";
import { defaultSubject, supportName } from "./requestText";

export interface SupportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialCategory?: string;
}

const CATEGORY_OPTIONS = [
  { value: "feature", label: "💡 Feature Suggestion" },
  { value: "bug", label: "🐛 Report a Bug" },
  { value: "question", label: "❓ General Question" },
];

export function SupportDialog({
  open,
  onOpenChange,
  initialCategory = "feature",
}: SupportDialogProps) {
  const user = useSignedInUser();
  const kind = useServiceKind();
  const location = useLocation();
  const profile = useQuery(profileQuery(user?.id ?? null));
  const [category, setCategory] = useState(initialCategory);
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<TicketResult | null>(null);
  const ids = useId();
  const route = `${location.pathname}${location.hash}`;

  // Each opening starts on the category it was opened with, without an earlier result.
  const [openedWith, setOpenedWith] = useState<string | null>(open ? initialCategory : null);
  const opening = open ? initialCategory : null;
  if (opening !== openedWith) {
    setOpenedWith(opening);
    if (opening !== null) {
      setCategory(opening);
      setResult(null);
    }
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    if (message.trim() === "") {
      toast({
        title: "Message Required",
        description: "Please describe your question, bug, or feedback.",
        variant: "destructive",
      });
      return;
    }
    setSending(true);
    try {
      const ticket = await submitSupportTicket({
        category,
        subject: subject.trim() || defaultSubject(category, route),
        description: message,
        userEmail: user?.email ?? null,
        userName: supportName(profile.data, user?.email),
        userId: user?.id ?? null,
        route,
      });
      if (!ticket.success || !ticket.ticketId) {
        toast({
          title: "Error sending request",
          description: `Your message could not be delivered. Please try again, or write to ${SUPPORT_EMAIL}.`,
          variant: "destructive",
        });
        return;
      }
      toast(
        ticket.savedLocally
          ? {
              title: "Request saved on this computer",
              description: "Nobody has received it yet. Copy it or email it to send it.",
            }
          : ticket.wasFallback
            ? {
                title: "Support request received",
                description: "Our team has received your message.",
              }
            : {
                title: "Support request received",
                description: `Ticket ${ticket.ticketId} logged. Our team has received your message.`,
              },
      );
      setResult(ticket);
    } catch (error) {
      logger.error("Error submitting support request:", error);
      toast({
        title: "Error sending request",
        description:
          error instanceof Error && error.message
            ? error.message
            : `Please write to us at ${SUPPORT_EMAIL}.`,
        variant: "destructive",
      });
    } finally {
      setSending(false);
    }
  };

  const startOver = () => {
    setSubject("");
    setMessage("");
    setResult(null);
    setCategory(initialCategory);
  };

  const known = CATEGORY_OPTIONS.some((option) => option.value === category);

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      busy={sending}
      closeButton
      title={
        <span className="flex items-center gap-2">
          {category === "feature" ? (
            <Sparkles className="size-5 text-primary" aria-hidden="true" />
          ) : (
            <CircleHelp className="size-5 text-primary" aria-hidden="true" />
          )}
          Get Support &amp; Feedback
        </span>
      }
      description="Have a question, hit a bug, or have a feature idea? Let us know and our team will help right away."
    >
      {result?.savedLocally ? (
        <SavedOnThisComputer
          result={result}
          supportEmail={kind?.supportEmail ?? null}
          onStartOver={startOver}
          onDone={() => onOpenChange(false)}
        />
      ) : result ? (
        <div className="space-y-4" data-testid="support-result">
          <h3 className="text-lg font-semibold">
            {/* A number only when a real help desk gave one. */}
            {result.wasFallback ? "Request Received" : `Ticket ${result.ticketId} Logged`}
          </h3>
          <p className="text-sm text-muted-foreground">
            We&apos;ve received your request and filed it into our team triage queue. You will
            receive updates at {user?.email ? <strong>{user.email}</strong> : "your account email"}.
          </p>
          {result.linearUrl && (
            <a
              href={result.linearUrl}
              target="_blank"
              rel="noopener noreferrer"
              className="inline-flex items-center gap-1 text-sm text-primary underline-offset-4 hover:underline"
            >
              View ticket in Linear <ExternalLink className="size-3" aria-hidden="true" />
            </a>
          )}
          <DialogFooter>
            <Button variant="outline" onClick={startOver}>
              Submit Another Request
            </Button>
            <Button onClick={() => onOpenChange(false)}>Done</Button>
          </DialogFooter>
        </div>
      ) : (
        <form className="space-y-4" onSubmit={(event) => void submit(event)}>
          <SelectField
            id={`${ids}-type`}
            label="Request Type"
            value={known ? category : ""}
            onChange={(event) => setCategory(event.target.value)}
          >
            <option value="" disabled>
              Select type
            </option>
            {CATEGORY_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </SelectField>
          <Field
            id={`${ids}-subject`}
            label="Subject (Optional)"
            placeholder="What's this about?"
            value={subject}
            maxLength={300}
            onChange={(event) => setSubject(event.target.value)}
          />
          <TextAreaField
            id={`${ids}-message`}
            label="Message"
            className="min-h-32"
            placeholder="Tell us more..."
            value={message}
            maxLength={15000}
            onChange={(event) => setMessage(event.target.value)}
          />
          <p className="flex justify-between gap-2 text-xs text-muted-foreground">
            <span>Auto-attached: {getPlatformLabel()}</span>
            <span className="truncate font-mono">{route}</span>
          </p>
          <DialogFooter>
            <Button
              type="button"
              variant="outline"
              disabled={sending}
              onClick={() => onOpenChange(false)}
            >
              Cancel
            </Button>
            <Button type="submit" disabled={sending}>
              {sending && <Loader2 className="animate-spin" aria-hidden="true" />}
              {sending ? "Sending..." : "Send Feedback"}
            </Button>
          </DialogFooter>
        </form>
      )}
    </Dialog>
  );
}

/**
 * The result when the desktop's own backend kept the request: nobody reads it there, so the
 * author is offered to send it on, as text to copy or as a mail to the configured address.
 */
function SavedOnThisComputer({
  result,
  supportEmail,
  onStartOver,
  onDone,
}: {
  result: TicketResult;
  supportEmail: string | null;
  onStartOver: () => void;
  onDone: () => void;
}) {
  const text = result.requestText ?? "";
  const [copied, setCopied] = useState(false);
  const handleCopy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch {
      toast({
        title: "Could not copy",
        description: "Select the text above and copy it.",
        variant: "destructive",
      });
    }
  };
  const [subject] = text.split("\n", 1);
  const mailto = supportEmail
    ? `mailto:${supportEmail}?subject=${encodeURIComponent(subject ?? "")}&body=${encodeURIComponent(text)}`
    : null;
  return (
    <div className="space-y-4" data-testid="support-result">
      <h3 className="text-lg font-semibold">Request Saved on This Computer</h3>
      <p className="text-sm text-muted-foreground">
        This Calamo runs on your computer and has no support team reading it, so your request was
        only saved here. To send it to us,{" "}
        {mailto
          ? "copy it with its diagnostics or write it as an email."
          : "copy it with its diagnostics and send it to us."}
      </p>
      <textarea
        readOnly
        aria-label="Your request with its diagnostics"
        className="h-32 w-full rounded-md border border-border bg-muted p-2 font-mono text-xs"
        value={text}
      />
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" onClick={() => void handleCopy()}>
          <Copy aria-hidden="true" />
          {copied ? "Copied" : "Copy Request"}
        </Button>
        {mailto && (
          <Button variant="outline" asChild>
            <a href={mailto}>
              <Mail aria-hidden="true" />
              Write an Email
            </a>
          </Button>
        )}
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={onStartOver}>
          Submit Another Request
        </Button>
        <Button onClick={onDone}>Done</Button>
      </DialogFooter>
    </div>
  );
}

/** Mounted once: opens the dialog for the header, menus and the desktop Help menu. */
export function SupportDialogHost() {
  const [state, setState] = useState<{ open: boolean; category: string }>({
    open: false,
    category: "feature",
  });
  useEffect(
    () => registerOpener((category) => setState({ open: true, category: category || "feature" })),
    [],
  );
  return (
    <SupportDialog
      open={state.open}
      initialCategory={state.category}
      onOpenChange={(open) => setState((current) => ({ ...current, open }))}
    />
  );
}
