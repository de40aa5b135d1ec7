import { useState, type FormEvent } from "react";
import { Link } from "react-router";
import { useServiceKind } from "../data/serviceKind";
import { toast } from "@/core/notices";
import { Button } from "@/shared/ui/button";
import { AuthFrame, Field } from "./authUi";
import { EXAMPLE_EMAIL, resetRedirect } from "./authText";
import { requestPasswordReset } from "../data/signIn";
import { UndeliveredMail } from "./UndeliveredMail";

export default function ForgotPasswordScreen() {
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  // Without a mail server the link stays in the outbox: the screen must not say it was e-mailed.
  const kept = useServiceKind()?.mail === "outbox";

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    try {
      // A request that got no answer at all sent nothing, and must not say it did.
      await requestPasswordReset(email.trim().toLowerCase(), resetRedirect());
      setSent(true);
    } catch {
      toast({
        title: "Something went wrong",
        description: "Please try again later.",
        variant: "destructive",
      });
    } finally {
      setBusy(false);
    }
  };

  const backToLogin = (
    <Link to="/login" className="text-muted-foreground hover:underline">
      Back to login
    </Link>
  );

  const tryAgain = (
    <Button
      variant="outline"
      onClick={() => {
        setEmail("");
        setSent(false);
      }}
    >
      Try a different email
    </Button>
  );

  if (sent && kept) {
    return (
      <AuthFrame
        title="No Email Sent"
        subtitle="If an account exists with that email, its password reset link was made, but not sent."
        topLink={backToLogin}
      >
        <div className="space-y-4 text-center">
          <UndeliveredMail />
          <p className="text-sm text-muted-foreground">The link will expire in 1 hour.</p>
          <div className="flex flex-col gap-2">
            {tryAgain}
            <Button asChild>
              <Link to="/login">Return to login</Link>
            </Button>
          </div>
        </div>
      </AuthFrame>
    );
  }

  if (sent) {
    return (
      <AuthFrame
        title="Check Your Email"
        subtitle="If an account exists with that email, we've sent a password reset link."
        topLink={backToLogin}
      >
        <div className="space-y-4 text-center">
          <p className="text-sm text-muted-foreground">
            The link will expire in 1 hour. If you don&apos;t see the email, check your spam folder.
          </p>
          <div className="flex flex-col gap-2">
            {tryAgain}
            <Button asChild>
              <Link to="/login">Return to login</Link>
            </Button>
          </div>
        </div>
      </AuthFrame>
    );
  }

  return (
    <AuthFrame
      title="Reset Your Password"
      subtitle="Enter the email address associated with your account and we'll send you a link to reset your password."
      topLink={backToLogin}
    >
      <form className="space-y-4" onSubmit={handleSubmit}>
        <Field
          id="email"
          label="Email"
          type="email"
          autoComplete="email"
          placeholder={EXAMPLE_EMAIL}
          required
          disabled={busy}
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <Button type="submit" className="w-full" disabled={busy}>
          {busy ? "Sending..." : "Send Reset Link"}
        </Button>
      </form>
    </AuthFrame>
  );
}
