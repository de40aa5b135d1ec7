import { useState, type FormEvent } from "react";
import { Link, Navigate, useLocation, useNavigate } from "react-router";
import { currentServiceKind } from "../data/serviceKind";
import { MARKETING_SITE_URL } from "@/core/config/site";
import { toast } from "@/core/notices";
import { isNative } from "@/core/platform";
import { capture, identify } from "@/core/telemetry";
import { Button } from "@/shared/ui/button";
import { useSignedInUser } from "../data/user";
import { signInErrorMessage } from "../signInErrors";
import { AuthFrame, Field } from "./authUi";
import { EXAMPLE_EMAIL, emailFromState } from "./authText";
import { signInWithPassword } from "../data/signIn";

export default function SignInScreen() {
  const user = useSignedInUser();
  const loading = user === undefined;
  const navigate = useNavigate();
  const location = useLocation();
  const [email, setEmail] = useState(() => emailFromState(location.state));
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  if (loading) {
    return (
      <div
        role="status"
        data-loading-screen
        className="flex min-h-screen items-center justify-center"
      >
        Loading...
      </div>
    );
  }
  if (user && !busy) return <Navigate to="/app" replace />;

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setFailure(null);
    try {
      const signedIn = await signInWithPassword(email.trim(), password);
      if (signedIn) identify(signedIn.id, { email: (signedIn.email ?? "").trim().toLowerCase() });
      capture("user_signed_in", { auth_method: "password" });
      toast({ title: "Welcome back!", description: "You've successfully logged in." });
      navigate("/app");
    } catch (error) {
      setFailure(signInErrorMessage(error, currentServiceKind()?.mail === "outbox"));
      setBusy(false);
    }
  };

  const handleEmail = (value: string) => {
    setEmail(value);
    setFailure(null);
  };
  const handlePassword = (value: string) => {
    setPassword(value);
    setFailure(null);
  };

  return (
    <AuthFrame
      title="Welcome Back"
      subtitle="Sign in to continue writing your book"
      topLink={
        isNative() ? undefined : (
          <a href={MARKETING_SITE_URL} className="text-muted-foreground hover:underline">
            Back to home
          </a>
        )
      }
    >
      <form className="space-y-4" onSubmit={handleSubmit} noValidate={false}>
        {failure && (
          <div role="alert" className="rounded-md border border-destructive/50 p-3 text-sm">
            <p className="font-semibold text-destructive">Unable to sign in</p>
            <p>{failure}</p>
            <Link to="/signup" state={{ email }} className="font-medium text-primary underline">
              Create account
            </Link>
          </div>
        )}
        <Field
          id="email"
          label="Email"
          type="email"
          autoComplete="email"
          placeholder={EXAMPLE_EMAIL}
          required
          disabled={busy}
          value={email}
          onChange={(e) => handleEmail(e.target.value)}
        />
        <Field
          id="password"
          label="Password"
          type="password"
          autoComplete="current-password"
          placeholder="••••••••"
          required
          minLength={6}
          disabled={busy}
          value={password}
          onChange={(e) => handlePassword(e.target.value)}
        />
        <div className="text-right text-sm">
          <Link to="/forgot-password" className="text-primary hover:underline">
            Forgot your password?
          </Link>
        </div>
        <Button type="submit" className="w-full" disabled={busy}>
          {busy ? "Loading..." : "Sign In"}
        </Button>
      </form>
      <p className="mt-6 text-center text-sm text-muted-foreground">
        Don&apos;t have an account?{" "}
        <Link to="/signup" state={{ email }} className="font-medium text-primary hover:underline">
          Sign up
        </Link>
      </p>
    </AuthFrame>
  );
}
