// The survey's side of the backend: whether the user already answered or put off the survey,
// their dismissal, and their answers. Screens reach those tables only through here.

import { queryOptions, skipToken } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { raise } from "@/shared/errors";
import { userKey } from "@/shared/data/keys";
import { storeDismissal, SURVEY_SLUG, type SurveyRow } from "./survey";

export const surveyKeys = {
  answeredOrDismissed: (userId: string | null) =>
    [...userKey(userId), "survey", SURVEY_SLUG] as const,
};

/** Whether the user already answered or put off the survey, as the backend knows it. */
export async function answeredOrDismissed(userId: string, signal?: AbortSignal): Promise<boolean> {
  const client = getBackendClient();
  let responses = client
    .from("survey_responses")
    .select("id")
    .eq("user_id", userId)
    .eq("survey_slug", SURVEY_SLUG)
    .limit(1);
  let dismissals = client
    .from("survey_dismissals")
    .select("user_id")
    .eq("user_id", userId)
    .eq("survey_slug", SURVEY_SLUG)
    .limit(1);
  if (signal) {
    responses = responses.abortSignal(signal);
    dismissals = dismissals.abortSignal(signal);
  }
  const [answered, dismissed] = await Promise.all([responses, dismissals]);
  raise(answered.error);
  raise(dismissed.error);
  return (answered.data?.length ?? 0) > 0 || (dismissed.data?.length ?? 0) > 0;
}

/**
 * The banner's question; `onFound` runs when the user already answered or put it off. Not asked
 * while nobody is signed in (`userId` null).
 */
export const answeredOrDismissedQuery = (userId: string | null, onFound: () => void) =>
  queryOptions({
    queryKey: surveyKeys.answeredOrDismissed(userId),
    queryFn:
      userId === null
        ? skipToken
        : async ({ signal }) => {
            const found = await answeredOrDismissed(userId, signal);
            if (found) onFound();
            return found;
          },
  });

/** Stores that the user put the survey off; a failure is only logged with `failureMessage`. */
export function recordDismissal(
  user: { id: string; email?: string | null },
  failureMessage: string,
): Promise<void> {
  return storeDismissal(getBackendClient(), user, failureMessage);
}

/** Stores one set of answers; throws the backend's refusal. */
export async function submitSurveyResponse(row: SurveyRow): Promise<void> {
  const { error } = await getBackendClient().from("survey_responses").insert(row);
  raise(error, "Failed to submit feedback");
}
