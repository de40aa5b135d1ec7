import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link, Navigate, useLocation, useNavigate } from "react-router";
import { useServiceKind } from "../data/serviceKind";
import { MARKETING_SITE_URL } from "@/core/config/site";
import { isMobileProgram, isNative } from "@/core/platform";
import { Button } from "@/shared/ui/button";
import { useSignedInUser } from "../data/user";
import { HumanCheck, type HumanCheckHandle } from "../HumanCheck";
import { SIGNUP_OPENS_AT, signup } from "../signup";
import { AuthFrame, Field } from "./authUi";
import { EXAMPLE_EMAIL, LOCAL_ACCOUNT_NOTE, emailFromState } from "./authText";
import { UndeliveredMail } from "./UndeliveredMail";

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
  // Until the backend has said what it is, neither the check nor the button is offered.
  const kind = useServiceKind();
  const needsCheck = !isMobileProgram() && kind?.humanCheck !== false;
  const [confirming, setConfirming] = useState<string | null>(null);
  const [email, setEmail] = useState(() => emailFromState(location.state));
  const [password, setPassword] = useState("");
  const [token, setToken] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const check = useRef<HumanCheckHandle>(null);

  if (!loading && user && !busy) return <Navigate to="/app" replace />;

  if (confirming !== null) {
    const kept = kind?.mail === "outbox";
    return (
      <AuthFrame
        title={kept ? "Confirm Your Account" : "Check Your Email"}
        subtitle={
          kept
            ? "Your account was created and waits for its confirmation link, which was not sent."
            : `We've sent a confirmation link to ${confirming}. Open it to finish creating your account.`
        }
        topLink={
          <Link to="/login" className="text-muted-foreground hover:underline">
            Back to login
          </Link>
        }
      >
        {kept && <UndeliveredMail />}
      </AuthFrame>
    );
  }

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    try {
      const address = email.trim();
      const outcome = await signup(
        { email: address, password, token, humanCheck: needsCheck },
        navigate,
      );
      if (outcome === "confirm") {
        setConfirming(address);
        setBusy(false);
      }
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
          {kind?.desktop && (
            <p className="text-center text-sm text-muted-foreground">{LOCAL_ACCOUNT_NOTE}</p>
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
          {needsCheck && kind && <HumanCheck ref={check} action="signup" onToken={setToken} />}
          <Button
            type="submit"
            className="w-full"
            disabled={busy || (!kind && !isMobileProgram()) || (needsCheck && !token)}
          >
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
