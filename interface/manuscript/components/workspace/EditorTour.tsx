// The first-visit guided tour of the editor workspace: a spotlight over the structure panel, its
// buttons, the tree, the writing space, the Writing Companion and (when it is on screen) the
// assistant. It runs once, for an author with at most one book.
import { useEffect, useState } from "react";
import { Joyride, STATUS, type Step } from "react-joyride";
import { logger } from "@/core/logging";
import { bookService } from "../../data/bookService";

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

const STEPS: (Step & { target: string })[] = [
  {
    target: "#tour-structure-panel",
    title: "Your Book Structure",
    content: (
      <>
        Your book is organized into <strong>Parts</strong>, <strong>Chapters</strong>, and{" "}
        <strong>Sections</strong>. Parts group your chapters, and sections are where you actually
        write.
      </>
    ),
    placement: "right-start",
  },
  {
    target: "#tour-add-buttons",
    title: "Build Your Outline",
    content:
      "Use these buttons to add new parts and chapters. Every new chapter comes with a section ready for writing.",
    placement: "right-start",
  },
  {
    target: "#tour-tree-items",
    title: "Expand to Find Sections",
    content: (
      <>
        Click the <strong>arrow</strong> next to a part or chapter to expand it. Then click on a{" "}
        <strong>section</strong> to open it in the editor.
      </>
    ),
    placement: "right-start",
  },
  {
    target: "#tour-editor-area",
    title: "The Writing Space",
    content: (
      <>
        This is where you write. Calamo <strong>autosaves</strong> every few seconds — just write
        and don&apos;t worry about losing work.
      </>
    ),
    placement: "left",
  },
  {
    target: "#tour-writing-companion",
    title: "Plotloom",
    content: (
      <>
        Plan your story here — <strong>characters</strong>, <strong>plot arcs</strong>,{" "}
        <strong>locations</strong>, and <strong>timeline</strong>. It lives right next to your
        editor.
      </>
    ),
    placement: "left-start",
  },
  {
    target: "#tour-calamo-ai",
    title: "Your Writing Coach",
    content: (
      <>
        Stuck? Ask <strong>Calamo AI</strong> for help. It reads your book context and coaches you —
        without writing for you.
      </>
    ),
    placement: "top-end",
  },
];

/** The steps whose element is on screen; the assistant's only when its entry is shown. */
function stepsOnScreen(): Step[] {
  return STEPS.filter((step) => document.querySelector(step.target) !== null);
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
      locale={{
        back: "← Back",
        next: "Next →",
        nextWithProgress: "Next → ({current} of {total})",
        last: "Start Writing!",
        close: "Close",
        skip: "Skip",
      }}
      options={{
        showProgress: true,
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
