// The small button beside a form field that asks for suggestions. Without a language model on
// this service it is disabled and says why; nothing is ever generated offline.
import { useQuery } from "@tanstack/react-query";
import { Sparkles } from "lucide-react";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/shared/ui/tooltip";
import { assistantKeys } from "../data/keys";
import { fetchAiStatus } from "../data/review";

export const NO_MODEL_TOOLTIP =
  "Suggestions need a language model, and none is connected to this Calamo service.";

export function SuggestionButton({
  label,
  onClick,
  disabled = false,
  isLoading = false,
}: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  isLoading?: boolean;
}) {
  const status = useQuery({
    queryKey: assistantKeys.status(),
    queryFn: fetchAiStatus,
    staleTime: 60_000,
  });
  const available = status.data?.suggestions === true;
  const off = disabled || !available;
  const tooltip = status.isError
    ? messageOf(status.error, "The Calamo service could not be reached.")
    : !available
      ? NO_MODEL_TOOLTIP
      : disabled
        ? "AI suggestions are not available here"
        : "Get AI-powered suggestions";
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        {/* A disabled button gets no pointer events; the wrapper keeps the tooltip. */}
        <span tabIndex={off ? 0 : -1} className="inline-flex">
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={off || isLoading}
            onClick={onClick}
          >
            <Sparkles aria-hidden="true" className={cn(isLoading && "animate-pulse")} />
            {isLoading ? "Generating..." : label}
          </Button>
        </span>
      </TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}
