import { useId, useState, type FormEvent } from "react";
import { toast } from "@/core/notices";
import { passwordStrength } from "@/core/session/passwordStrength";
import { messageOf } from "@/shared/errors";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Field } from "@/shared/ui/field";
import { ProgressBar } from "@/shared/ui/progress";
import { changeEmail, changePassword } from "./data";
import { SectionHeading, SettingsCard } from "./parts";

const STRENGTH = {
  Weak: { percent: 33, tone: "amber" },
  Medium: { percent: 66, tone: "blue" },
  Strong: { percent: 100, tone: "green" },
} as const;

function failure(error: unknown, fallback: string) {
  toast({ title: "Error", description: messageOf(error, fallback), variant: "destructive" });
}

function EmailCard({ email }: { email: string }) {
  const ids = { email: useId(), confirm: useId(), password: useId() };
  const [open, setOpen] = useState(false);
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);

  const close = () => {
    setOpen(false);
    setNext("");
    setConfirm("");
    setPassword("");
  };

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (next.trim().toLowerCase() !== confirm.trim().toLowerCase()) {
      failure(new Error("Email addresses do not match"), "Failed to change email");
      return;
    }
    setBusy(true);
    try {
      const outcome = await changeEmail(next, password);
      if (outcome === "changed") {
        toast({ title: "Email updated", description: `Your email address is now ${next.trim()}.` });
      } else {
        toast({
          title: "Email change requested",
          description:
            "Please check your new email inbox for a confirmation link. Your email will be updated once confirmed.",
        });
      }
      close();
    } catch (error) {
      failure(error, "Failed to change email");
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsCard
      title="Email Address"
      description="Update your email address. You'll receive a confirmation email."
    >
      <div className="flex items-center justify-between gap-4">
        <div>
          <p className="text-sm text-muted-foreground">Your current email address</p>
          <p className="font-medium">{email}</p>
        </div>
        {!open && (
          <Button type="button" variant="outline" onClick={() => setOpen(true)}>
            Change Email
          </Button>
        )}
      </div>
      {open && (
        <form onSubmit={handleSubmit} className="space-y-4 rounded-md border border-border p-4">
          <div>
            <h4 className="font-medium">Change Email Address</h4>
            <p className="text-sm text-muted-foreground">
              Enter your new email address and confirm your current password.
            </p>
          </div>
          <Field
            id={ids.email}
            label="New Email"
            type="email"
            required
            value={next}
            onChange={(e) => setNext(e.target.value)}
          />
          <Field
            id={ids.confirm}
            label="Confirm Email"
            type="email"
            required
            placeholder="you@example.com"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
          <Field
            id={ids.password}
            label="Current Password"
            type="password"
            required
            placeholder="Enter your current password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <div className="flex gap-2">
            <Button type="button" variant="outline" onClick={close} disabled={busy}>
              Cancel
            </Button>
            <Button type="submit" disabled={busy}>
              Change Email
            </Button>
          </div>
        </form>
      )}
    </SettingsCard>
  );
}

function PasswordCard() {
  const ids = { current: useId(), next: useId(), confirm: useId() };
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const strength = passwordStrength(next);
  const mismatch = confirm !== "" && confirm !== next;

  const close = () => {
    setOpen(false);
    setCurrent("");
    setNext("");
    setConfirm("");
  };

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (next !== confirm) {
      failure(new Error("Passwords do not match"), "Failed to change password");
      return;
    }
    if (next.length < 6) {
      failure(
        new Error("Password must be at least 6 characters long"),
        "Failed to change password",
      );
      return;
    }
    setBusy(true);
    try {
      await changePassword(current, next);
      toast({
        title: "Password updated",
        description: "Your password has been changed successfully.",
      });
      close();
    } catch (error) {
      failure(error, "Failed to change password");
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsCard title="Password" description="Update your password to keep your account secure.">
      {!open ? (
        <Button type="button" variant="outline" onClick={() => setOpen(true)}>
          Change Password
        </Button>
      ) : (
        <form onSubmit={handleSubmit} className="space-y-4" noValidate>
          <Field
            id={ids.current}
            label="Current Password"
            type="password"
            placeholder="Enter your current password"
            autoComplete="current-password"
            value={current}
            onChange={(e) => setCurrent(e.target.value)}
          />
          <Field
            id={ids.next}
            label="New Password"
            type="password"
            placeholder="Enter your new password"
            autoComplete="new-password"
            value={next}
            onChange={(e) => setNext(e.target.value)}
          />
          {next !== "" && (
            <div className="flex items-center gap-2">
              <ProgressBar percent={STRENGTH[strength].percent} label="Password strength" />
              <Badge tone={STRENGTH[strength].tone}>{strength}</Badge>
            </div>
          )}
          <Field
            id={ids.confirm}
            label="Confirm Password"
            type="password"
            placeholder="Confirm your new password"
            autoComplete="new-password"
            value={confirm}
            error={mismatch ? "Passwords do not match" : undefined}
            onChange={(e) => setConfirm(e.target.value)}
          />
          <div className="flex gap-2">
            <Button type="button" variant="outline" onClick={close} disabled={busy}>
              Cancel
            </Button>
            <Button type="submit" disabled={busy}>
              Update Password
            </Button>
          </div>
        </form>
      )}
    </SettingsCard>
  );
}

export function SecuritySection({ email }: { email: string }) {
  return (
    <div className="space-y-6">
      <SectionHeading
        title="Login & Security"
        description="Manage your account security and authentication settings."
      />
      <EmailCard email={email} />
      <PasswordCard />
      <SettingsCard
        title="Two-Factor Authentication"
        description="Add an extra layer of security to your account."
      >
        <div className="flex items-center justify-between gap-4">
          <div>
            <p className="font-medium">
              Status <Badge>Off</Badge>
            </p>
            <p className="text-sm text-muted-foreground">2FA is not enabled on your account</p>
          </div>
          <Button type="button" variant="outline" disabled>
            Set up 2FA
          </Button>
        </div>
      </SettingsCard>
    </div>
  );
}
