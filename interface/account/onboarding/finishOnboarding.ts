// "Finish Setup": writes the name and interface language into the profile, marks the onboarding
// record complete with the answers, and records the usage event. The profile write is best
// effort; the onboarding record decides whether the user may go on: a refused write throws.
import type { BackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { capture, setPersonProperties } from "@/core/telemetry";
import { raise } from "@/shared/errors";
import type { OnboardingAnswers } from "./options";

function asObject(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

/** The profile metadata with `writing_preferences.language` set, other keys kept. */
export function metadataWithLanguage(metadata: unknown, language: string): Record<string, unknown> {
  const current = asObject(metadata);
  return {
    ...current,
    writing_preferences: { ...asObject(current.writing_preferences), language },
  };
}

export async function finishOnboarding(
  client: BackendClient,
  userId: string,
  answers: OnboardingAnswers,
  language: string | undefined,
  now: () => Date = () => new Date(),
): Promise<void> {
  const lang = language && language.trim() !== "" ? language : "en";
  const name = answers.name.trim();

  try {
    const { data: profile, error: readError } = await client
      .from("profiles")
      .select("metadata")
      .eq("id", userId)
      .maybeSingle();
    if (readError) throw readError;
    const { error: updateError } = await client
      .from("profiles")
      .update({
        pen_name: name,
        full_name: name,
        metadata: metadataWithLanguage(profile?.metadata, lang),
        updated_at: now().toISOString(),
      })
      .eq("id", userId);
    if (updateError) throw updateError;
  } catch (error) {
    logger.error("Profile update error:", error);
  }

  const { error } = await client
    .from("user_onboarding")
    .update({
      writing_goal: answers.writingGoal,
      genre: answers.genre,
      stage: answers.stage,
      support_needs: answers.supportNeeds,
      onboarding_complete: true,
      completed_at: now().toISOString(),
    })
    .eq("user_id", userId);
  raise(error, "Failed to complete onboarding");

  capture("onboarding_completed", {
    writing_goal: answers.writingGoal,
    primary_genre: answers.genre,
    stage: answers.stage,
    support_needs_count: answers.supportNeeds.length,
    language: lang,
  });
  setPersonProperties({
    onboarding_completed: true,
    primary_genre: answers.genre,
    writing_stage: answers.stage,
  });
}
