// The writing goals card's form: whole numbers or a clear field error, never a silent 0.
import type { WritingGoals } from "../data/plannerService";

export interface GoalsForm {
  target: string;
  daily: string;
  date: string;
}

export type GoalsErrors = Partial<Record<keyof GoalsForm, string>>;

/** "" is 0; anything but a whole number from 0 is an error. */
function wholeNumber(text: string): number | null {
  const t = text.trim();
  if (t === "") return 0;
  return /^\d{1,9}$/.test(t) ? Number(t) : null;
}

export function readGoals(
  form: GoalsForm,
  currentWordCount: number,
): { goals: WritingGoals; errors: null } | { goals: null; errors: GoalsErrors } {
  const target = wholeNumber(form.target);
  const daily = wholeNumber(form.daily);
  const errors: GoalsErrors = {};
  if (target === null) errors.target = "Enter a whole number of words";
  if (daily === null) errors.daily = "Enter a whole number of words";
  if (form.date !== "" && !/^\d{4}-\d{2}-\d{2}$/.test(form.date)) errors.date = "Enter a date";
  if (target === null || daily === null || Object.keys(errors).length > 0) {
    return { goals: null, errors };
  }
  return {
    goals: {
      target_word_count: target,
      daily_word_goal: daily,
      target_completion_date: form.date,
      current_word_count: currentWordCount,
    },
    errors: null,
  };
}
