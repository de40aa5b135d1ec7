// The first-visit guided tour of the editor workspace: a spotlight over the structure panel, its
// buttons, the tree, the writing space, the Writing Companion and (when it is on screen) the
// assistant. It runs once, for an author with at most one book.
import { X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Joyride, STATUS, type Step, type TooltipRenderProps } from "react-joyride";
import { logger } from "@/core/logging";
import { Button } from "@/shared/ui/button";
import { bookService } from "../../data/bookService";
import { stepsOnScreen, tourProgress } from "./tourSteps";

export const TOUR_KEY = "calamo_tour_completed_editor";
const START_DELAY_MS = 1500;
const GIVE_UP_MS = 500;

function markDone(): void {
  try {
    localStorage.setItem(TOUR_KEY, String(Date.now()));
  } catch {
    // without storage the tour may show again on the next visit
  }
}

function tourDone(): boolean {
  try {
    return localStorage.getItem(TOUR_KEY) !== null;
  } catch {
    return true;
  }
}

/**
 * The popover beside the highlighted element: title, text, progress, "← Back" (from the second
 * step), "Next →" or "Start Writing!" on the last, and a close button.
 */
export function TourPopover({
  step,
  index,
  size,
  backProps,
  closeProps,
  primaryProps,
  tooltipProps,
}: TooltipRenderProps) {
  const { children: primaryLabel, ...primary } = primaryProps as typeof primaryProps & {
    children?: ReactNode;
  };
  const { children: backLabel, ...back } = backProps as typeof backProps & {
    children?: ReactNode;
  };
  return (
    <div
      {...tooltipProps}
      aria-labelledby="calamo-tour-title"
      aria-describedby="calamo-tour-text"
      className="calamo-tour-popover relative w-80 max-w-[calc(100vw-2rem)] rounded-lg border border-border bg-popover p-4 text-popover-foreground shadow-lg"
    >
      <button
        type="button"
        {...closeProps}
        className="absolute right-2 top-2 rounded p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        <X className="size-4" aria-hidden="true" />
      </button>
      {step.title && (
        <h3 id="calamo-tour-title" className="pr-6 font-serif text-lg font-bold">
          {step.title}
        </h3>
      )}
      <div id="calamo-tour-text" className="mt-2 text-sm leading-relaxed">
        {step.content}
      </div>
      <div className="mt-4 flex items-center gap-2">
        <span className="calamo-tour-progress mr-auto text-xs text-muted-foreground">
          {tourProgress(index, size)}
        </span>
        {index > 0 && (
          <Button type="button" variant="outline" size="sm" {...back}>
            {backLabel}
          </Button>
        )}
        <Button type="button" size="sm" {...primary}>
          {primaryLabel}
        </Button>
      </div>
    </div>
  );
}

export function EditorTour({ userId, dialogOpen }: { userId: string; dialogOpen: boolean }) {
  const [eligible, setEligible] = useState(false);
  const [steps, setSteps] = useState<Step[] | null>(null);

  // Only for an author with at most one book; one with more has seen enough of the editor.
  useEffect(() => {
    if (!userId || tourDone()) return;
    let cancelled = false;
    bookService
      .countUserBooks(userId)
      .then((count) => {
        if (cancelled) return;
        if (count > 1) markDone();
        else setEligible(true);
      })
      .catch((error: unknown) => {
        logger.error("Error checking book count for editor tour:", error);
      });
    return () => {
      cancelled = true;
    };
  }, [userId]);

  // Starts 1.5 s later, when no dialog is open and the structure panel is shown; without the
  // panel (narrow screens) it gives up.
  useEffect(() => {
    if (!eligible || steps || dialogOpen) return;
    let giveUp: ReturnType<typeof setTimeout> | undefined;
    const start = setTimeout(() => {
      if (document.getElementById("tour-structure-panel")) {
        setSteps(stepsOnScreen());
        return;
      }
      giveUp = setTimeout(() => {
        if (document.getElementById("tour-structure-panel")) setSteps(stepsOnScreen());
        else setEligible(false);
      }, GIVE_UP_MS);
    }, START_DELAY_MS);
    return () => {
      clearTimeout(start);
      if (giveUp) clearTimeout(giveUp);
    };
  }, [eligible, steps, dialogOpen]);

  if (!steps) return null;
  return (
    <Joyride
      run={!dialogOpen}
      continuous
      steps={steps}
      tooltipComponent={TourPopover}
      locale={{
        back: "← Back",
        next: "Next →",
        last: "Start Writing!",
        close: "Close",
        skip: "Skip",
      }}
      options={{
        // The progress stands beside the buttons (TourPopover), not inside "Next →".
        showProgress: false,
        overlayColor: "rgba(0, 0, 0, 0.6)",
        spotlightPadding: 8,
        spotlightRadius: 8,
        buttons: ["back", "close", "primary"],
        skipBeacon: true,
      }}
      onEvent={(data) => {
        if (data.status === STATUS.FINISHED || data.status === STATUS.SKIPPED) {
          markDone();
          setSteps(null);
          setEligible(false);
        } else if (data.action === "close") {
          markDone();
          setSteps(null);
          setEligible(false);
        }
      }}
    />
  );
}
