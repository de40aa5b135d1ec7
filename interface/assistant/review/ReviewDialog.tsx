// The review dialog: the pending suggestions of a section, grouped by category, each accepted,
// rejected or (a note) dismissed, by category or all at once. The list is read from the table
// on every opening and kept in memory while the dialog is open.
import { ChevronDown, ChevronRight, Loader2 } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { notify } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { Dialog } from "@/shared/ui/dialog";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/shared/ui/tooltip";
import { listPending, type Suggestion } from "../data/review";
import { categoryInfo, categoryKey, groupSuggestions, groupsStartOpen } from "./categories";
import type { ReviewTexts } from "./texts";
import type { SectionReview } from "./useSectionReview";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const isNote = (s: Suggestion) => s.suggested_text === null;

function CategoryBadge({ keyName, raw }: { keyName: string; raw?: string }) {
  const info = categoryInfo(keyName);
  return (
    <span
      className={cn("inline-flex rounded-full px-2 py-0.5 text-xs font-medium", info.badge)}
      data-category={keyName}
    >
      {raw ?? info.label}
    </span>
  );
}

/**
 * One suggestion. Memoised with stable callbacks: while a decision is out, the list's fieldset
 * disables every card's buttons at once and no card is drawn again.
 */
const SuggestionCard = memo(function SuggestionCard({
  suggestion,
  onAccept,
  onReject,
}: {
  suggestion: Suggestion;
  onAccept: (suggestion: Suggestion) => void;
  onReject: (suggestion: Suggestion) => void;
}) {
  const note = isNote(suggestion);
  return (
    <li
      className="space-y-2 rounded-md border border-border p-3"
      data-testid="suggestion-card"
      data-suggestion-id={suggestion.id}
    >
      <div className="flex items-center gap-2">
        <CategoryBadge
          keyName={categoryKey(suggestion.suggestion_type)}
          raw={categoryKey(suggestion.suggestion_type)}
        />
        <div className="ml-auto flex gap-2">
          {note ? (
            <Button size="sm" variant="outline" onClick={() => onReject(suggestion)}>
              Dismiss
            </Button>
          ) : (
            <>
              <Button size="sm" onClick={() => onAccept(suggestion)}>
                Accept
              </Button>
              <Button size="sm" variant="outline" onClick={() => onReject(suggestion)}>
                Reject
              </Button>
            </>
          )}
        </div>
      </div>
      <div className="rounded bg-red-50 p-2 text-sm dark:bg-red-950/40">
        <span className="font-medium">Original:</span>{" "}
        <span className="whitespace-pre-wrap" data-testid="original-text">
          {suggestion.original_text}
        </span>
      </div>
      {!note && (
        <div className="rounded bg-green-50 p-2 text-sm dark:bg-green-950/40">
          <span className="font-medium">Suggested:</span>{" "}
          <span className="whitespace-pre-wrap" data-testid="suggested-text">
            {suggestion.suggested_text}
          </span>
        </div>
      )}
      {suggestion.reason && (
        <p className="text-sm">
          <span className="font-medium">Reason:</span> <em>{suggestion.reason}</em>
        </p>
      )}
    </li>
  );
});

export function ReviewDialog({
  sectionId,
  texts,
  review,
}: {
  sectionId: string;
  texts: ReviewTexts;
  review: SectionReview;
}) {
  const { open, setOpen } = review;
  // Mounted while open: each opening reads the list afresh.
  const [list, setList] = useState<Suggestion[] | null>(null);
  const [busy, setBusy] = useState(false);
  // Toggles made at the current number of groups; whenever that number changes, every group is
  // open again (at most 3 groups) or closed (more).
  const [toggled, setToggled] = useState<{ count: number; open: Record<string, boolean> }>({
    count: -1,
    open: {},
  });

  useEffect(() => {
    const controller = new AbortController();
    listPending(sectionId, controller.signal).then(
      (rows) => !controller.signal.aborted && setList(rows),
      (error: unknown) => {
        if (controller.signal.aborted) return;
        notify.error("Error loading suggestions", { description: messageOf(error) });
        setList([]);
      },
    );
    return () => controller.abort();
  }, [sectionId]);

  const groups = useMemo(() => groupSuggestions(list ?? []), [list]);
  const groupCount = groups.length;
  const isGroupOpen = (key: string) =>
    toggled.count === groupCount && key in toggled.open
      ? Boolean(toggled.open[key])
      : groupsStartOpen(groupCount);
  const toggle = (key: string) =>
    setToggled((t) => ({
      count: groupCount,
      open: { ...(t.count === groupCount ? t.open : {}), [key]: !isGroupOpen(key) },
    }));

  const replacements = (list ?? []).filter((s) => !isNote(s));

  // One decision at a time. The ref refuses a second click at once; the buttons show it a task
  // later, so that repainting the list does not hold back the save's request.
  const working = useRef(false);
  const run = useCallback(
    async (work: () => Promise<string[]>, closeAfter = false) => {
      if (working.current) return;
      working.current = true;
      const shown = setTimeout(() => setBusy(true), 0);
      try {
        const gone = new Set(await work());
        if (gone.size > 0) setList((current) => (current ?? []).filter((s) => !gone.has(s.id)));
        if (closeAfter && gone.size > 0) setOpen(false);
      } finally {
        clearTimeout(shown);
        working.current = false;
        setBusy(false);
      }
    },
    [setOpen],
  );
  // The cards' callbacks stay the same while the text they work on does.
  const { accept, reject } = review;
  const acceptOne = useCallback(
    (s: Suggestion) => void run(() => accept([s], "single")),
    [run, accept],
  );
  const rejectOne = useCallback(
    (s: Suggestion) => void run(() => reject([s], "single", isNote(s) ? "dismissed" : "rejected")),
    [run, reject],
  );

  const againButton = (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          size="sm"
          variant="outline"
          disabled={busy || review.isAnalyzing}
          onClick={() => void review.requestNewReview()}
        >
          {texts.again}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{texts.againTooltip}</TooltipContent>
    </Tooltip>
  );

  let body;
  if (list === null) {
    body = (
      <div className="flex justify-center py-8" role="status" aria-label="Loading suggestions">
        <Loader2 className="size-6 animate-spin" aria-hidden="true" />
      </div>
    );
  } else if (list.length === 0) {
    body = (
      <div className="space-y-3 py-4 text-center">
        <p className="text-muted-foreground">No suggestions available</p>
        {againButton}
      </div>
    );
  } else {
    body = (
      <div className="space-y-4">
        <div className="flex flex-wrap gap-2" data-testid="category-chips">
          {groups.map((g) => (
            <button
              type="button"
              key={g.category.key}
              onClick={() => toggle(g.category.key)}
              aria-pressed={isGroupOpen(g.category.key)}
              className={cn("rounded-full px-2.5 py-1 text-xs font-medium", g.category.badge)}
            >
              {`${g.category.label} (${g.items.length})`}
            </button>
          ))}
        </div>
        <div className="flex flex-wrap gap-2">
          <Button
            size="sm"
            disabled={busy || replacements.length === 0}
            onClick={() => void run(() => review.accept(replacements, "all"), true)}
          >
            {`Accept All (${replacements.length})`}
          </Button>
          <Button
            size="sm"
            variant="outline"
            disabled={busy}
            onClick={() => void run(() => review.reject(list, "all"), true)}
          >
            Reject All
          </Button>
          {againButton}
        </div>
        <fieldset
          disabled={busy}
          aria-label="Suggestions"
          className="max-h-[55vh] min-w-0 space-y-3 overflow-y-auto pr-1"
        >
          {groups.map((g) => {
            const isOpen = isGroupOpen(g.category.key);
            const groupReplacements = g.items.filter((s) => !isNote(s));
            return (
              <section
                key={g.category.key}
                className="rounded-md border border-border"
                data-testid="category-block"
                data-category={g.category.key}
              >
                <div
                  role="button"
                  tabIndex={0}
                  aria-expanded={isOpen}
                  onClick={() => toggle(g.category.key)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" || event.key === " ") {
                      event.preventDefault();
                      toggle(g.category.key);
                    }
                  }}
                  className="flex cursor-pointer items-center gap-2 p-3"
                >
                  {isOpen ? (
                    <ChevronDown className="size-4" aria-hidden="true" />
                  ) : (
                    <ChevronRight className="size-4" aria-hidden="true" />
                  )}
                  <CategoryBadge keyName={g.category.key} />
                  <span className="text-sm text-muted-foreground">
                    {plural(g.items.length, "suggestion")}
                  </span>
                  <div className="ml-auto flex gap-2" onClick={(event) => event.stopPropagation()}>
                    <Button
                      size="sm"
                      variant="ghost"
                      disabled={busy || groupReplacements.length === 0}
                      onClick={() => void run(() => review.accept(groupReplacements, "category"))}
                    >
                      Accept All
                    </Button>
                    <Button
                      size="sm"
                      variant="ghost"
                      disabled={busy}
                      onClick={() => void run(() => review.reject(g.items, "category"))}
                    >
                      Reject All
                    </Button>
                  </div>
                </div>
                {isOpen && (
                  <ul className="space-y-2 px-3 pb-3">
                    {g.items.map((s) => (
                      <SuggestionCard
                        key={s.id}
                        suggestion={s}
                        onAccept={acceptOne}
                        onReject={rejectOne}
                      />
                    ))}
                  </ul>
                )}
              </section>
            );
          })}
        </fieldset>
      </div>
    );
  }

  return (
    <Dialog
      open={open}
      onOpenChange={setOpen}
      title={texts.dialogTitle}
      description={texts.description}
      className="max-w-3xl"
      closeButton
      busy={busy}
    >
      {body}
    </Dialog>
  );
}
