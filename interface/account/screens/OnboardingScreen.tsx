import { Check } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, useNavigate } from "react-router";
import { setupI18n } from "@/core/i18n/i18n";
import { toast } from "@/core/notices";
import { useSignedInUser } from "@/core/session";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { Field } from "@/shared/ui/field";
import { FullScreenSpinner } from "@/shared/ui/spinner";
import { useFinishOnboarding } from "../onboarding/data";
import { LanguagePicker } from "../onboarding/LanguagePicker";
import {
  EMPTY_ANSWERS,
  GENRES,
  STAGES,
  STEP_COUNT,
  stepAnswered,
  SUPPORT_NEEDS,
  WRITING_GOALS,
  type OnboardingAnswers,
} from "../onboarding/options";

// This screen's text is translated: the translation facility loads with it.
setupI18n();

function Choice({
  selected,
  onSelect,
  multiple = false,
  children,
}: {
  selected: boolean;
  onSelect: () => void;
  multiple?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role={multiple ? "checkbox" : "radio"}
      aria-checked={selected}
      onClick={onSelect}
      className={cn(
        "flex w-full items-center justify-between rounded-md border px-4 py-3 text-start text-sm transition-colors",
        selected ? "border-primary bg-primary/10" : "border-input hover:bg-accent",
      )}
    >
      <span>{children}</span>
      {selected && <Check className="size-4 text-primary" aria-hidden="true" />}
    </button>
  );
}

export default function OnboardingScreen() {
  const { t, i18n } = useTranslation();
  const user = useSignedInUser();
  const navigate = useNavigate();
  const finishOnboarding = useFinishOnboarding(user?.id ?? null);
  const [step, setStep] = useState(1);
  const [answers, setAnswers] = useState<OnboardingAnswers>(EMPTY_ANSWERS);
  const [saving, setSaving] = useState(false);
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (step === 1) nameInput.current?.focus();
  }, [step]);

  if (user === undefined) return <FullScreenSpinner label="Loading..." />;
  if (!user) return <Navigate to="/signup" replace />;

  const set = (changes: Partial<OnboardingAnswers>) =>
    setAnswers((current) => ({ ...current, ...changes }));
  const toggleNeed = (value: string) =>
    set({
      supportNeeds: answers.supportNeeds.includes(value)
        ? answers.supportNeeds.filter((need) => need !== value)
        : [...answers.supportNeeds, value],
    });

  const finish = () => {
    setSaving(true);
    finishOnboarding.mutate(
      { answers, language: i18n.resolvedLanguage ?? i18n.language },
      {
        onSuccess: () => {
          toast({
            title: t("onboarding.welcomeToast.title"),
            description: t("onboarding.welcomeToast.description"),
          });
          void navigate("/app", { replace: true });
        },
        onError: () => setSaving(false),
      },
    );
  };

  const next = () => {
    if (saving || !stepAnswered(step, answers)) return;
    if (step < STEP_COUNT) setStep(step + 1);
    else finish();
  };

  const prefix = `onboarding.steps.step${step}`;
  const description = step === 4 ? "" : t(`${prefix}.description`);

  return (
    <div className="flex min-h-screen items-center justify-center bg-muted/30 px-4 py-10">
      <div className="relative w-full max-w-xl rounded-xl border bg-background p-6 shadow-sm">
        {saving && (
          <div
            role="status"
            className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-2 rounded-xl bg-background/95"
          >
            <p className="font-serif text-xl font-bold">{t("onboarding.loading.title")}</p>
            <p className="text-sm text-muted-foreground">{t("onboarding.loading.subtitle")}</p>
          </div>
        )}
        <div className="mb-4 flex items-center justify-between gap-4">
          <p className="text-sm text-muted-foreground">
            {t("onboarding.stepOf", { current: step, total: STEP_COUNT })}
          </p>
          <LanguagePicker />
        </div>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={STEP_COUNT}
          aria-valuenow={step}
          className="mb-6 h-2 overflow-hidden rounded-full bg-muted"
        >
          <div
            className="h-full bg-primary transition-all"
            style={{ width: `${(step / STEP_COUNT) * 100}%` }}
          />
        </div>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            next();
          }}
        >
          <h1 className="font-serif text-2xl font-bold">{t(`${prefix}.title`)}</h1>
          {description && <p className="mt-1 text-muted-foreground">{description}</p>}
          <div className="mt-6 space-y-2">
            {step === 1 && (
              <Field
                id="onboarding-name"
                ref={nameInput}
                label={t("onboarding.steps.step1.label")}
                hint={t("onboarding.steps.step1.helper")}
                placeholder={t("onboarding.steps.step1.placeholder")}
                value={answers.name}
                maxLength={200}
                onChange={(event) => set({ name: event.target.value })}
              />
            )}
            {step === 2 && (
              <div role="radiogroup" className="space-y-2">
                {WRITING_GOALS.map((value) => (
                  <Choice
                    key={value}
                    selected={answers.writingGoal === value}
                    onSelect={() => set({ writingGoal: value })}
                  >
                    {t(`onboarding.steps.step2.goals.${value}`)}
                  </Choice>
                ))}
              </div>
            )}
            {step === 3 && (
              <div role="radiogroup" className="grid grid-cols-2 gap-2">
                {GENRES.map((value) => (
                  <Choice
                    key={value}
                    selected={answers.genre === value}
                    onSelect={() => set({ genre: value })}
                  >
                    {t(`onboarding.steps.step3.genres.${value}`)}
                  </Choice>
                ))}
              </div>
            )}
            {step === 4 && (
              <div role="radiogroup" className="space-y-2">
                {STAGES.map((value) => (
                  <Choice
                    key={value}
                    selected={answers.stage === value}
                    onSelect={() => set({ stage: value })}
                  >
                    {t(`onboarding.steps.step4.stages.${value}`)}
                  </Choice>
                ))}
              </div>
            )}
            {step === 5 && (
              <div className="space-y-2">
                {SUPPORT_NEEDS.map((value) => (
                  <Choice
                    key={value}
                    multiple
                    selected={answers.supportNeeds.includes(value)}
                    onSelect={() => toggleNeed(value)}
                  >
                    {t(`onboarding.steps.step5.supportNeeds.${value}`)}
                  </Choice>
                ))}
              </div>
            )}
          </div>
          <div className="mt-8 flex justify-between">
            <Button
              type="button"
              variant="outline"
              disabled={step === 1 || saving}
              onClick={() => setStep(step - 1)}
            >
              {t("onboarding.back")}
            </Button>
            <Button type="submit" disabled={saving || !stepAnswered(step, answers)}>
              {saving
                ? t("onboarding.settingUp")
                : step === STEP_COUNT
                  ? t("onboarding.finishSetup")
                  : t("onboarding.next")}
            </Button>
          </div>
        </form>
      </div>
    </div>
  );
}
