// Onboarding's side of the backend: finishing it stores the answers, and everything cached about
// the user's onboarding state is read again.

import { useMutation, useQueryClient } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { notify } from "@/core/notices";
import { writeAccessCache } from "@/core/session/accessCache";
import { userKey } from "@/shared/data/keys";
import { messageOf } from "@/shared/errors";
import { finishOnboarding } from "./finishOnboarding";
import type { OnboardingAnswers } from "./options";

export const onboardingKeys = {
  all: (userId: string | null) => [...userKey(userId), "onboarding"] as const,
};

/**
 * Finishes the onboarding of the signed-in user (`userId`; null: nobody, and the mutation
 * refuses). On success the access cache says "complete" at once (the desktop program's access
 * guard opens on it first), and whatever is cached about the user's onboarding is read again; a
 * failure is shown as the one error notice.
 */
export function useFinishOnboarding(userId: string | null) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (input: { answers: OnboardingAnswers; language: string | undefined }) => {
      if (userId === null) throw new Error("Not authenticated");
      await finishOnboarding(getBackendClient(), userId, input.answers, input.language);
      return userId;
    },
    retry: 0,
    onSuccess: async (finished) => {
      writeAccessCache(finished, true);
      await queryClient.invalidateQueries({ queryKey: onboardingKeys.all(finished) });
    },
    onError: (error) =>
      notify.error("Error", {
        description: `Failed to complete onboarding: ${messageOf(error, "Failed to complete onboarding")}`,
      }),
  });
}
