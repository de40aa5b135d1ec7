// The section header's review action: "AI Review" when a language model is connected to this
// service, else Calamo's rule-based "Writing Checks" (never called AI), with its dialog.
import { useQuery } from "@tanstack/react-query";
import { ListChecks, Loader2, Sparkles } from "lucide-react";
import { memo } from "react";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/shared/ui/tooltip";
import { fetchAiStatus } from "../data/review";
import { assistantKeys } from "../data/keys";
import { ReviewDialog } from "./ReviewDialog";
import { reviewTexts } from "./texts";
import { type SectionReviewOptions, useSectionReview } from "./useSectionReview";

export type SectionReviewActionProps = Pick<
  SectionReviewOptions,
  "sectionId" | "bookId" | "getContent" | "prepareReplacements" | "onContentUpdate"
>;

/**
 * Memoised: the pane renders again whenever its save state moves, and the open dialog's list
 * need not be drawn again then (an Accept All's save would wait behind it).
 */
export default memo(function SectionReviewAction(props: SectionReviewActionProps) {
  const status = useQuery({
    queryKey: assistantKeys.status(),
    queryFn: fetchAiStatus,
    staleTime: 60_000,
  });
  const texts = reviewTexts(status.data);
  const review = useSectionReview({ ...props, texts });
  const Icon = review.isAnalyzing ? Loader2 : texts.mode === "model" ? Sparkles : ListChecks;

  // Until the service has said whether a language model reviews, the action cannot say what it
  // does, so it is not offered.
  if (status.isError) {
    return (
      <Tooltip>
        <TooltipTrigger asChild>
          <span tabIndex={0} className="inline-flex">
            <Button variant="ghost" size="sm" disabled data-testid="section-review-action">
              <ListChecks aria-hidden="true" />
              Review unavailable
            </Button>
          </span>
        </TooltipTrigger>
        <TooltipContent>
          {messageOf(status.error, "The Calamo service could not be reached.")}
        </TooltipContent>
      </Tooltip>
    );
  }

  const button = (
    <Button
      variant="ghost"
      size="sm"
      disabled={review.isAnalyzing || status.isPending}
      onClick={() => void review.handleReview()}
      data-testid="section-review-action"
      data-mode={texts.mode}
    >
      <Icon aria-hidden="true" className={review.isAnalyzing ? "animate-spin" : undefined} />
      {texts.action}
    </Button>
  );

  return (
    <>
      {texts.tooltip ? (
        <Tooltip>
          <TooltipTrigger asChild>{button}</TooltipTrigger>
          <TooltipContent>{texts.tooltip}</TooltipContent>
        </Tooltip>
      ) : (
        button
      )}
      {review.open && <ReviewDialog sectionId={props.sectionId} texts={texts} review={review} />}
    </>
  );
});
