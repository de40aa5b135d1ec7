import { useEffect, useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";
import { toast } from "@/core/notices";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { passwordStrength } from "../passwordStrength";
import { AuthFrame, Field } from "./authUi";
import { messageOf } from "./authText";
import { resetPassword, watchPasswordRecovery } from "../data/signIn";

export const RESET_LINK_WAIT_MS = 2000;
export const RESET_REDIRECT_MS = 2000;

type Stage = "loading" | "ready" | "no-session" | "success";

const STRENGTH_STYLE = {
  Weak: "w-1/3 bg-destructive",
  Medium: "w-2/3 bg-amber-500",
  Strong: "w-full bg-emerald-600",
} as const;

export default function ResetPasswordScreen() {
  const navigate = useNavigate();
  const [stage, setStage] = useState<Stage>("loading");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let active = true;
    const stop = watchPasswordRecovery({
      recovery: () => setStage("ready"),
      storedSession: () => setStage((s) => (s === "loading" ? "ready" : s)),
    });
    const timer = setTimeout(() => {
      if (active) setStage((s) => (s === "loading" ? "no-session" : s));
    }, RESET_LINK_WAIT_MS);
    return () => {
      active = false;
      clearTimeout(timer);
      stop();
    };
  }, []);

  useEffect(() => {
    if (stage !== "success") return;
    const timer = setTimeout(() => navigate("/login", { replace: true }), RESET_REDIRECT_MS);
    return () => clearTimeout(timer);
  }, [stage, navigate]);

  const mismatch = confirm !== "" && confirm !== password;

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (password !== confirm) {
      toast({
        title: "Passwords don't match",
        description: "Please make sure both passwords are the same.",
        variant: "destructive",
      });
      return;
    }
    if (password.length < 6) {
      toast({
        title: "Password too short",
        description: "Password must be at least 6 characters long.",
        variant: "destructive",
      });
      return;
    }
    setBusy(true);
    try {
      await resetPassword(password, () =>
        toast({
          title: "Password updated!",
          description: "Your password has been reset successfully.",
        }),
      );
      setStage("success");
    } catch (error) {
      toast({
        title: "Error",
        description: messageOf(error, "Failed to reset password"),
        variant: "destructive",
      });
    } finally {
      setBusy(false);
    }
  };

  const backToLogin =
    stage === "success" ? undefined : (
      <Link to="/login" className="text-muted-foreground hover:underline">
        Back to login
      </Link>
    );

  if (stage === "loading") {
    return (
      <AuthFrame title="Verifying your reset link..." topLink={backToLogin}>
        <p role="status" className="text-center text-muted-foreground">
          Verifying reset link...
        </p>
      </AuthFrame>
    );
  }
  if (stage === "no-session") {
    return (
      <AuthFrame title="This reset link has expired or is invalid." topLink={backToLogin}>
        <div className="space-y-4 text-center">
          <p className="text-muted-foreground">
            Password reset links are valid for 1 hour. Please request a new one.
          </p>
          <Button asChild>
            <Link to="/forgot-password">Request New Reset Link</Link>
          </Button>
        </div>
      </AuthFrame>
    );
  }
  if (stage === "success") {
    return (
      <AuthFrame
        title="Password Reset!"
        subtitle="Your password has been updated. Redirecting to login..."
      >
        <span />
      </AuthFrame>
    );
  }

  const strength = password ? passwordStrength(password) : null;
  return (
    <AuthFrame
      title="Set New Password"
      subtitle="Choose a new password for your account."
      topLink={backToLogin}
    >
      <form className="space-y-4" onSubmit={handleSubmit}>
        <Field
          id="new-password"
          label="New Password"
          type="password"
          autoComplete="new-password"
          minLength={6}
          required
          disabled={busy}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {strength && (
          <div className="space-y-1" data-testid="password-strength">
            <div className="h-1.5 w-full rounded bg-muted">
              <div className={cn("h-1.5 rounded", STRENGTH_STYLE[strength])} />
            </div>
            <p className="text-xs text-muted-foreground">{strength}</p>
          </div>
        )}
        <Field
          id="confirm-password"
          label="Confirm Password"
          type="password"
          autoComplete="new-password"
          minLength={6}
          required
          disabled={busy}
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
        />
        {mismatch && <p className="text-sm text-destructive">Passwords do not match</p>}
        <Button type="submit" className="w-full" disabled={busy || mismatch}>
          {busy ? "Updating..." : "Reset Password"}
        </Button>
      </form>
    </AuthFrame>
  );
}
