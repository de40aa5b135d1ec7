import { useQuery } from "@tanstack/react-query";
import { Megaphone, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useSignedInUser } from "@/core/session";
import { Button } from "@/shared/ui/button";
import { answeredOrDismissedQuery, recordDismissal } from "./data";
import { closingTimerDelay, SURVEY_DISMISSED_KEY, surveyClosed } from "./survey";

function dismissedLocally(): boolean {
  try {
    return localStorage.getItem(SURVEY_DISMISSED_KEY) === "true";
  } catch {
    return false;
  }
}

function rememberDismissed() {
  try {
    localStorage.setItem(SURVEY_DISMISSED_KEY, "true");
  } catch {
    // storage may be unavailable; the banner still hides for this visit
  }
}

/** The dashboard's invitation to the feedback survey, until it closes or the user answers. */
export function SurveyBanner() {
  const user = useSignedInUser();
  const navigate = useNavigate();
  const [hidden, setHidden] = useState(dismissedLocally);
  const [closed, setClosed] = useState(() => surveyClosed());
  const userId = user?.id ?? null;

  const question = answeredOrDismissedQuery(userId, rememberDismissed);
  const known = useQuery({ ...question, enabled: !hidden && !closed });

  useEffect(() => {
    if (closed) return;
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      timer = setTimeout(() => (surveyClosed() ? setClosed(true) : arm()), closingTimerDelay());
    };
    arm();
    return () => clearTimeout(timer);
  }, [closed]);

  if (hidden || closed || (userId !== null && known.data !== false)) return null;

  const dismiss = () => {
    rememberDismissed();
    setHidden(true);
    if (user) void recordDismissal(user, "Failed to log survey dismissal:");
  };
  const open = () => {
    const email = user?.email || null;
    void navigate(email ? `/survey?email=${encodeURIComponent(email)}` : "/survey");
  };

  return (
    <section
      aria-label="Feedback survey"
      className="relative flex flex-col gap-3 rounded-lg border border-primary/30 bg-primary/5 p-4 sm:flex-row sm:items-center"
    >
      <Megaphone className="size-6 shrink-0 text-primary" aria-hidden="true" />
      <div className="flex-1 pe-6">
        <h2 className="font-semibold">Help shape what we build next</h2>
        <p className="text-sm text-muted-foreground">
          Vote on the Calamo roadmap in a 60-second survey and tell us what would make your writing
          days better.
        </p>
      </div>
      <div className="flex gap-2">
        <Button onClick={open}>Take Survey &amp; Enter (60s)</Button>
        <Button variant="outline" onClick={dismiss}>
          Maybe Later
        </Button>
      </div>
      <button
        type="button"
        aria-label="Dismiss banner"
        onClick={dismiss}
        className="absolute right-2 top-2 rounded-sm p-1 opacity-70 hover:opacity-100"
      >
        <X className="size-4" aria-hidden="true" />
      </button>
    </section>
  );
}
