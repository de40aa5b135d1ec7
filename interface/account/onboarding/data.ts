// Onboarding's side of the backend: finishing it stores the answers, and everything cached about
// the user's onboarding state is read again.

import { useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { getBackendClient } from "@/core/backend";
import { writeAccessCache } from "@/core/session/accessCache";
import { userKey } from "@/shared/data/keys";
import { finishOnboarding, type FinishResult } from "./finishOnboarding";
import type { OnboardingAnswers } from "./options";

export const onboardingKeys = {
  all: (userId: string) => [...userKey(userId), "onboarding"] as const,
};

/**
 * Finishes the user's onboarding. On success the access cache says "complete" at once (the
 * desktop program's access guard opens on it first), and whatever is cached about the user's
 * onboarding is read again.
 */
export function useFinishOnboarding(userId: string) {
  const queryClient = useQueryClient();
  return useCallback(
    async (answers: OnboardingAnswers, language: string | undefined): Promise<FinishResult> => {
      const result = await finishOnboarding(getBackendClient(), userId, answers, language);
      if (!result.ok) return result;
      writeAccessCache(userId, true);
      await queryClient.invalidateQueries({ queryKey: onboardingKeys.all(userId) });
      return result;
    },
    [queryClient, userId],
  );
}
