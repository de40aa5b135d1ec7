import { Check } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { useSignedInUser } from "@/core/session";
import { Button } from "@/shared/ui/button";
import { messageOf, ServiceError } from "@/shared/errors";
import { cn } from "@/shared/ui/cn";
import { TextAreaField } from "@/shared/ui/field";
import { recordDismissal, submitSurveyResponse } from "../survey/data";
import {
  CLOSED_MESSAGE,
  closingTimerDelay,
  DESKTOP_OS,
  DEVICES,
  EMPTY_SURVEY,
  FAVORITE_FEATURES,
  MOBILE_HARDWARE,
  NANOWRIMO_ANSWERS,
  scoreReply,
  SURVEY_DISMISSED_KEY,
  surveyClosed,
  surveyRow,
  toggle,
  WANTED_FEATURES,
  type SurveyAnswers,
} from "../survey/survey";

const STEPS = 5;

function Toggle({
  selected,
  onClick,
  children,
  role = "checkbox",
}: {
  selected: boolean;
  onClick: () => void;
  children: ReactNode;
  role?: "checkbox" | "radio";
}) {
  return (
    <button
      type="button"
      role={role}
      aria-checked={selected}
      onClick={onClick}
      className={cn(
        "flex w-full items-center justify-between gap-2 rounded-md border px-3 py-2 text-start text-sm",
        selected ? "border-primary bg-primary/10" : "border-input hover:bg-accent",
      )}
    >
      <span>{children}</span>
      {selected && <Check className="size-4 shrink-0 text-primary" aria-hidden="true" />}
    </button>
  );
}

function useSurveyClosed(): [boolean, () => void] {
  const [closed, setClosed] = useState(() => surveyClosed());
  useEffect(() => {
    if (closed) return;
    // A timer cannot wait longer than its limit; when it fires early, the next one takes over.
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      timer = setTimeout(() => {
        if (surveyClosed()) setClosed(true);
        else arm();
      }, closingTimerDelay());
    };
    arm();
    return () => clearTimeout(timer);
  }, [closed]);
  return [closed, () => setClosed(true)];
}

function Frame({ children }: { children: ReactNode }) {
  return (
    <div className="min-h-screen bg-muted/30 px-4 py-10">
      <div className="mx-auto max-w-2xl rounded-xl border bg-background p-6 shadow-sm">
        <header className="mb-6">
          <h1 className="font-serif text-2xl font-bold">Calamo Feedback</h1>
          <p className="text-sm text-muted-foreground">
            Help us build the writing platform you deserve — takes 60 seconds
          </p>
        </header>
        {children}
      </div>
    </div>
  );
}

export default function SurveyScreen() {
  const user = useSignedInUser();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [closed, close] = useSurveyClosed();
  const [step, setStep] = useState(1);
  const [answers, setAnswers] = useState<SurveyAnswers>(EMPTY_SURVEY);
  const [sending, setSending] = useState(false);
  const [done, setDone] = useState(false);

  const set = (changes: Partial<SurveyAnswers>) =>
    setAnswers((current) => ({ ...current, ...changes }));
  const backToWriting = <Button onClick={() => void navigate("/app")}>Back to Writing</Button>;

  if (closed) {
    return (
      <Frame>
        <section className="space-y-4 text-center">
          <h2 className="text-xl font-semibold">The Fall 2026 Survey is Closed</h2>
          <p className="text-muted-foreground">
            Thank you to everyone who shared feedback and voted on our roadmap before the November
            1st, 12:01 AM EDT deadline.
          </p>
          {backToWriting}
        </section>
      </Frame>
    );
  }
  if (done) {
    return (
      <Frame>
        <section className="space-y-4 text-center">
          <h2 className="text-xl font-semibold">Thank you! 🙏</h2>
          <p className="text-muted-foreground">
            Your feedback directly shapes what we build next at Calamo.
          </p>
          {backToWriting}
        </section>
      </Frame>
    );
  }

  const submit = async () => {
    if (surveyClosed()) {
      close();
      notify.error(CLOSED_MESSAGE);
      return;
    }
    setSending(true);
    try {
      const email = params.get("email")?.trim() || user?.email || null;
      try {
        await submitSurveyResponse(surveyRow(answers, { email, userId: user?.id ?? null }));
      } catch (error) {
        if (!(error instanceof ServiceError)) throw error;
        logger.error("Survey submission error:", error.cause ?? error);
        notify.error("Failed to submit feedback. Please try again.");
        return;
      }
      try {
        localStorage.setItem(SURVEY_DISMISSED_KEY, "true");
      } catch {
        // storage may be unavailable; the stored dismissal still hides the banner
      }
      if (user) await recordDismissal(user, "Failed to sync survey dismissal:");
      setDone(true);
    } catch (error) {
      notify.error(messageOf(error, "An error occurred while submitting feedback."));
    } finally {
      setSending(false);
    }
  };

  const back = step > 1 && (
    <Button variant="outline" onClick={() => setStep(step - 1)} disabled={sending}>
      ← Back
    </Button>
  );
  const forward = (label: string, enabled = true) => (
    <Button onClick={() => setStep(step + 1)} disabled={!enabled}>
      {label}
    </Button>
  );

  return (
    <Frame>
      <div className="mb-6 space-y-2">
        <p className="text-sm text-muted-foreground">
          Step {step} of {STEPS}
        </p>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={STEPS}
          aria-valuenow={step}
          className="h-2 overflow-hidden rounded-full bg-muted"
        >
          <div className="h-full bg-primary" style={{ width: `${(step / STEPS) * 100}%` }} />
        </div>
      </div>

      {step === 1 && (
        <section className="space-y-4">
          <h2 className="text-lg font-semibold">
            How likely are you to recommend Calamo to a fellow writer?
          </h2>
          <p className="text-sm text-muted-foreground">0 = not at all · 10 = absolutely would</p>
          <div role="radiogroup" aria-label="Score" className="grid grid-cols-11 gap-1">
            {Array.from({ length: 11 }, (_, score) => (
              <Button
                key={score}
                role="radio"
                aria-checked={answers.npsScore === score}
                variant={answers.npsScore === score ? "default" : "outline"}
                size="sm"
                onClick={() => set({ npsScore: score })}
              >
                {score}
              </Button>
            ))}
          </div>
          <div className="flex justify-between text-xs text-muted-foreground">
            <span>Not likely (0)</span>
            <span>Neutral (5)</span>
            <span>Very likely (10)</span>
          </div>
          {answers.npsScore !== null && (
            <>
              <p className="text-sm">{scoreReply(answers.npsScore)}</p>
              <div className="flex justify-end">{forward("Next →")}</div>
            </>
          )}
        </section>
      )}

      {step === 2 && (
        <section className="space-y-4">
          <h2 className="text-lg font-semibold">
            Which modules &amp; features have you found most valuable?
          </h2>
          <p className="text-sm text-muted-foreground">
            Select all that apply — or skip if you&apos;re still exploring
          </p>
          <div className="grid gap-2 sm:grid-cols-2">
            {FAVORITE_FEATURES.map(([id, label]) => (
              <Toggle
                key={id}
                selected={answers.favoriteFeatures.includes(id)}
                onClick={() => set({ favoriteFeatures: toggle(answers.favoriteFeatures, id) })}
              >
                {label}
              </Toggle>
            ))}
          </div>
          <div className="flex justify-between">
            {back}
            {forward("Next →")}
          </div>
        </section>
      )}

      {step === 3 && (
        <section className="space-y-4">
          <h2 className="text-lg font-semibold">What should we build next?</h2>
          <p className="text-sm text-muted-foreground">Your votes directly shape our roadmap</p>
          <div className="grid gap-2">
            {WANTED_FEATURES.map(([id, label]) => (
              <Toggle
                key={id}
                selected={answers.wantedFeatures.includes(id)}
                onClick={() => set({ wantedFeatures: toggle(answers.wantedFeatures, id) })}
              >
                {label}
              </Toggle>
            ))}
          </div>
          <h3 className="font-medium">
            🏆 Do you plan to write for NaNoWriMo (National Novel Writing Month) this November?
          </h3>
          <div role="radiogroup" className="grid gap-2 sm:grid-cols-3">
            {NANOWRIMO_ANSWERS.map(([id, label]) => (
              <Toggle
                key={id}
                role="radio"
                selected={answers.nanowrimo === id}
                onClick={() => set({ nanowrimo: answers.nanowrimo === id ? null : id })}
              >
                {label}
              </Toggle>
            ))}
          </div>
          <div className="flex justify-between">
            {back}
            {forward("Next →")}
          </div>
        </section>
      )}

      {step === 4 && (
        <section className="space-y-4">
          <h2 className="text-lg font-semibold">How do you write with Calamo across devices?</h2>
          <p className="text-sm text-muted-foreground">Select all devices you use for writing</p>
          <div className="grid gap-2 sm:grid-cols-3">
            {DEVICES.map(([id, label, hint]) => (
              <Toggle
                key={id}
                selected={answers.devices.includes(id)}
                onClick={() => set({ devices: toggle(answers.devices, id) })}
              >
                <span className="block font-medium">{label}</span>
                <span className="block text-xs text-muted-foreground">{hint}</span>
              </Toggle>
            ))}
          </div>
          {answers.devices.includes("desktop") && (
            <>
              <h3 className="font-medium">Which Desktop OS do you use?</h3>
              <div className="grid gap-2 sm:grid-cols-3">
                {DESKTOP_OS.map((os) => (
                  <Toggle
                    key={os}
                    selected={answers.desktopOs.includes(os)}
                    onClick={() => set({ desktopOs: toggle(answers.desktopOs, os) })}
                  >
                    {os}
                  </Toggle>
                ))}
              </div>
            </>
          )}
          {(answers.devices.includes("phone") || answers.devices.includes("tablet")) && (
            <>
              <h3 className="font-medium">Which mobile devices / tablets do you use?</h3>
              <div className="grid gap-2 sm:grid-cols-2">
                {MOBILE_HARDWARE.map((device) => (
                  <Toggle
                    key={device}
                    selected={answers.mobileHardware.includes(device)}
                    onClick={() => set({ mobileHardware: toggle(answers.mobileHardware, device) })}
                  >
                    {device}
                  </Toggle>
                ))}
              </div>
            </>
          )}
          <div className="flex justify-between">
            {back}
            {forward("Almost done →", answers.devices.length > 0)}
          </div>
        </section>
      )}

      {step === 5 && (
        <form
          className="space-y-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (!sending) void submit();
          }}
        >
          <h2 className="text-lg font-semibold">Last thing — tell us more</h2>
          <p className="text-sm text-muted-foreground">
            Both fields are optional, but we read every single response
          </p>
          <TextAreaField
            id="survey-challenge"
            label="What's your biggest challenge as a writer right now?"
            className="min-h-24"
            placeholder="Finding time to write, staying consistent, plotting my story, editing and revising..."
            value={answers.biggestChallenge}
            maxLength={5000}
            onChange={(event) => set({ biggestChallenge: event.target.value })}
          />
          <TextAreaField
            id="survey-more"
            label="Anything else you'd like us to know?"
            className="min-h-24"
            placeholder="Feature requests, things you love, things that frustrate you — all welcome!"
            value={answers.additionalFeedback}
            maxLength={5000}
            onChange={(event) => set({ additionalFeedback: event.target.value })}
          />
          <div className="flex justify-between">
            {back}
            <Button type="submit" disabled={sending}>
              {sending ? "Sending..." : "Submit Feedback"}
            </Button>
          </div>
        </form>
      )}
    </Frame>
  );
}
