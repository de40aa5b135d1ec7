import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link, Navigate, useLocation, useNavigate } from "react-router";
import { MARKETING_SITE_URL } from "@/core/config/site";
import { isMobileProgram, isNative } from "@/core/platform";
import { Button } from "@/shared/ui/button";
import { useSignedInUser } from "../data/user";
import { HumanCheck, type HumanCheckHandle } from "../HumanCheck";
import { SIGNUP_OPENS_AT, signup } from "../signup";
import { AuthFrame, Field } from "./authUi";
import { EXAMPLE_EMAIL, emailFromState } from "./authText";

const LAUNCH_CHECK_MS = 60_000;

function useSignupOpen(): boolean {
  const [open, setOpen] = useState(() => Date.now() >= SIGNUP_OPENS_AT);
  useEffect(() => {
    if (open) return;
    const timer = setInterval(() => setOpen(Date.now() >= SIGNUP_OPENS_AT), LAUNCH_CHECK_MS);
    return () => clearInterval(timer);
  }, [open]);
  return open;
}

export default function SignUpScreen() {
  const user = useSignedInUser();
  const loading = user === undefined;
  const navigate = useNavigate();
  const location = useLocation();
  const open = useSignupOpen();
  const needsCheck = !isMobileProgram();
  const [email, setEmail] = useState(() => emailFromState(location.state));
  const [password, setPassword] = useState("");
  const [token, setToken] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const check = useRef<HumanCheckHandle>(null);

  if (!loading && user && !busy) return <Navigate to="/app" replace />;

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    try {
      await signup({ email: email.trim(), password, token }, navigate);
    } catch {
      check.current?.reset();
      setToken(null);
      setBusy(false);
    }
  };

  return (
    <AuthFrame
      title="Welcome to Calamo"
      subtitle="Join the community of authors shaping their stories on Calamo. Start your first chapter today."
      topLink={
        isNative() ? (
          <Link to="/login" className="text-muted-foreground hover:underline">
            Back to login
          </Link>
        ) : (
          <a href={MARKETING_SITE_URL} className="text-muted-foreground hover:underline">
            Back to home
          </a>
        )
      }
    >
      {open ? (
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
          <Field
            id="password"
            label="Create Password"
            type="password"
            autoComplete="new-password"
            placeholder="••••••••"
            required
            minLength={6}
            disabled={busy}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {needsCheck && <HumanCheck ref={check} action="signup" onToken={setToken} />}
          <Button type="submit" className="w-full" disabled={busy || (needsCheck && !token)}>
            {busy ? (
              <>
                <Loader2 className="animate-spin" aria-hidden="true" />
                Creating Account...
              </>
            ) : (
              "Create Account"
            )}
          </Button>
        </form>
      ) : (
        <div className="space-y-4 text-center">
          <p role="status" className="rounded-md border border-border p-3 text-sm">
            New signups are temporarily disabled as we prepare for our public launch. Sign up for
            updates to get an invitation when we open account creation.
          </p>
          <p className="text-sm text-muted-foreground">
            Get launch updates and be first in line when signups open.
          </p>
          <Button onClick={() => navigate("/early-access")}>Sign Up for Updates</Button>
        </div>
      )}
      <p className="mt-6 text-center text-sm text-muted-foreground">
        Already have an account?{" "}
        <Link to="/login" className="font-medium text-primary hover:underline">
          Sign in
        </Link>
      </p>
    </AuthFrame>
  );
}
