import { CheckCircle2, Loader2, MailX, XCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { INVALID_LINK, requestUnsubscribe, type Outcome } from "./unsubscribe";
import { Button } from "@/shared/ui/button";

export default function UnsubscribeScreen() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const token = params.get("token") ?? "";
  const email = params.get("email") ?? "";
  const valid = token !== "" && email !== "";
  const [outcome, setOutcome] = useState<Outcome>(
    valid ? { kind: "working" } : { kind: "failed", message: INVALID_LINK },
  );

  useEffect(() => {
    if (!valid) return;
    const controller = new AbortController();
    requestUnsubscribe(token, email, controller.signal)
      .then(setOutcome)
      .catch(() => {});
    return () => controller.abort();
  }, [valid, token, email]);

  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div className="w-full max-w-md rounded-lg border border-border p-8 text-center shadow-sm">
        <MailX className="mx-auto mb-3 size-10 text-primary" aria-hidden="true" />
        <h1 className="mb-6 font-serif text-2xl font-bold">Unsubscribe</h1>
        {outcome.kind === "working" && (
          <p role="status" className="flex items-center justify-center gap-2 text-muted-foreground">
            <Loader2 className="size-4 animate-spin" aria-hidden="true" />
            Processing your request...
          </p>
        )}
        {outcome.kind === "already" && (
          <div role="status">
            <h2 className="mb-2 text-lg font-semibold">Already unsubscribed</h2>
            <p className="text-muted-foreground">You are already unsubscribed from our emails.</p>
          </div>
        )}
        {outcome.kind === "done" && (
          <div role="status" className="space-y-3">
            <CheckCircle2 className="mx-auto size-8 text-emerald-600" aria-hidden="true" />
            <h2 className="text-lg font-semibold">Unsubscribe successful</h2>
            <p>You have been successfully unsubscribed from our emails.</p>
            <p className="text-sm text-muted-foreground">
              You will no longer receive marketing emails from Calamo. Transactional emails (like
              password resets) may still be sent when necessary.
            </p>
            <p className="text-sm text-muted-foreground">
              If you change your mind, you can resubscribe by logging into your account and updating
              your email preferences.
            </p>
          </div>
        )}
        {outcome.kind === "failed" && (
          <div role="alert" className="space-y-3">
            <XCircle className="mx-auto size-8 text-destructive" aria-hidden="true" />
            <h2 className="text-lg font-semibold">Error</h2>
            <p>{outcome.message}</p>
            {outcome.message !== INVALID_LINK && (
              <p className="text-sm text-muted-foreground">
                If you continue to experience issues, please contact our support team.
              </p>
            )}
          </div>
        )}
        <div className="mt-8 flex justify-center gap-2">
          <Button variant="outline" onClick={() => navigate("/")}>
            Go to Home
          </Button>
          {outcome.kind === "done" && <Button onClick={() => navigate("/login")}>Log In</Button>}
        </div>
      </div>
    </div>
  );
}
