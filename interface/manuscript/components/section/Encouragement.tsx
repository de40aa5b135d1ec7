// The daily strip under the text ("Today: {n} words" and a line of encouragement) and the
// coaching of a first project.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { notify } from "@/core/notices";
import { Button } from "@/shared/ui/button";
import { fetchEncouragementMessages, pickMessage } from "../../data/sectionEditor";
import { isBlankText } from "../../save/recovery";

const STRIP_REFRESH_MS = 5 * 60 * 1000;
const STRIP_DEFAULT = "Showing up to write is already a win.";

export function DailyStrip({ loading, words }: { loading: boolean; words: number }) {
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    const refresh = () =>
      void fetchEncouragementMessages("strip", controller.signal).then((messages) => {
        const picked = pickMessage(messages);
        if (picked && !controller.signal.aborted) setLine(picked);
      });
    refresh();
    const timer = setInterval(refresh, STRIP_REFRESH_MS);
    return () => {
      controller.abort();
      clearInterval(timer);
    };
  }, []);
  return (
    <div
      className="flex items-center justify-between gap-4 border-t border-border px-6 py-2 text-sm text-muted-foreground"
      data-testid="daily-strip"
    >
      <span>{loading ? "Loading..." : `Today: ${words.toLocaleString()} words`}</span>
      <span className="truncate italic">{line ?? STRIP_DEFAULT}</span>
    </div>
  );
}

const TIP_AFTER_MS = 2000;
const OUTLINE_OFFER_AFTER_MS = 12_000;
const NICE_START_WORDS = 50;

/** The heading and cards for an author's first project while the section is empty. */
export function FirstProjectCoaching({ html, words }: { html: string; words: number }) {
  const empty = isBlankText(html);
  const [tip, setTip] = useState<"hidden" | "shown" | "closed">("hidden");
  const [offer, setOffer] = useState<"hidden" | "shown" | "closed">("hidden");
  const cheered = useRef(false);

  useEffect(() => {
    if (!empty || tip !== "hidden") return;
    const timer = setTimeout(() => setTip("shown"), TIP_AFTER_MS);
    return () => clearTimeout(timer);
  }, [empty, tip]);

  // Restarted by every change of the text.
  useEffect(() => {
    if (!empty || offer !== "hidden") return;
    const timer = setTimeout(() => setOffer("shown"), OUTLINE_OFFER_AFTER_MS);
    return () => clearTimeout(timer);
  }, [empty, offer, html]);

  useEffect(() => {
    if (words < NICE_START_WORDS || cheered.current) return;
    cheered.current = true;
    notify.success("Nice start!", {
      description: "You've taken the most important step toward finishing your book.",
      duration: 5000,
    });
  }, [words]);

  return (
    <>
      {empty && (
        <div className="px-6 pt-4">
          <h2 className="font-serif text-2xl font-bold">Start your first chapter.</h2>
          <p className="text-muted-foreground">
            Don&apos;t overthink it — just write what comes to mind. You can always revise later.
          </p>
        </div>
      )}
      <div className="fixed bottom-6 right-6 z-30 flex w-72 flex-col gap-3">
        {empty && tip === "shown" && (
          <CoachCard onClose={() => setTip("closed")}>
            <p className="font-semibold">Tip</p>
            <p className="text-sm text-muted-foreground">
              Calamo autosaves everything while you write.
            </p>
          </CoachCard>
        )}
        {empty && offer === "shown" && (
          <CoachCard onClose={() => setOffer("closed")}>
            <p className="font-semibold">Want help outlining your first chapter?</p>
            <Button
              size="sm"
              onClick={() => {
                setOffer("closed");
                notify.info("Coming soon", {
                  description: "AI outline generation will be available soon!",
                });
              }}
            >
              Generate a Starter Outline
            </Button>
          </CoachCard>
        )}
      </div>
    </>
  );
}

function CoachCard({ children, onClose }: { children: React.ReactNode; onClose: () => void }) {
  return (
    <div className="relative space-y-2 rounded-lg border border-border bg-background p-4 shadow-lg">
      <button
        type="button"
        onClick={onClose}
        className="absolute right-2 top-2 opacity-70 hover:opacity-100"
        aria-label="Close"
      >
        <X className="size-4" aria-hidden="true" />
      </button>
      {children}
    </div>
  );
}
