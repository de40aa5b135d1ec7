// The answers offered by the onboarding steps, by their stored values. Their texts come from the
// translation tables under onboarding.steps.step{n}.
export const WRITING_GOALS = [
  "finish_first_book",
  "finish_wip",
  "stay_organized",
  "write_consistently",
  "improve_writing",
  "collaboration",
] as const;

export const GENRES = [
  "Fiction",
  "Nonfiction",
  "Fantasy",
  "Romance",
  "Thriller",
  "Sci-Fi",
  "Memoir",
  "Other",
] as const;

export const STAGES = [
  "just_starting",
  "outline_in_progress",
  "first_draft",
  "revising",
  "unsure",
] as const;

export const SUPPORT_NEEDS = [
  "organization",
  "consistency",
  "editing",
  "outlining",
  "motivation",
  "collaboration",
] as const;

export const STEP_COUNT = 5;

export interface OnboardingAnswers {
  name: string;
  writingGoal: string;
  genre: string;
  stage: string;
  supportNeeds: string[];
}

export const EMPTY_ANSWERS: OnboardingAnswers = {
  name: "",
  writingGoal: "",
  genre: "",
  stage: "",
  supportNeeds: [],
};

/** Whether "Next" may leave the step: each step needs its answer; step 5 may stay empty. */
export function stepAnswered(step: number, answers: OnboardingAnswers): boolean {
  switch (step) {
    case 1:
      return answers.name.trim() !== "";
    case 2:
      return answers.writingGoal !== "";
    case 3:
      return answers.genre !== "";
    case 4:
      return answers.stage !== "";
    default:
      return true;
  }
}
