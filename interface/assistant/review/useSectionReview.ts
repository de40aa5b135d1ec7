// The review controller of the section editor: starting a review (or reopening pending
// suggestions), a fresh review, and the decisions on suggestions. Accepting applies the
// replacements to the editor's current text and saves it first; only then are the rows marked,
// so a failed save leaves them pending. A passage that is no longer in the text changes nothing:
// its suggestion is dismissed and the author told so.
import { useCallback, useState } from "react";
import { capture } from "@/core/telemetry/analytics";
import { notify } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { countPending, decide, dismissPending, runReview, type Suggestion } from "../data/review";
import { applySuggestions } from "./apply";
import { categoryInfo, categoryKey } from "./categories";
import type { ReviewTexts } from "./texts";

export type Scope = "single" | "category" | "all";

/**
 * Replacements worked out on the editor's own document (first occurrence inside one text node,
 * inserted as text), not yet put into the editor.
 */
export interface EditorReplacements {
  applied: boolean[];
  html: string;
  words: number;
  commit(): void;
}

export interface SectionReviewOptions {
  sectionId: string;
  bookId: string | null;
  texts: ReviewTexts;
  /** The editor's text as it stands. */
  getContent: () => string;
  /**
   * Works out replacements on the editor's document; null while no editor is shown (then they
   * are applied to `getContent()`'s HTML).
   */
  prepareReplacements: (
    replacements: readonly { original: string; suggested: string }[],
  ) => EditorReplacements | null;
  /**
   * Saves the text at once and then puts it into the editor (`prepared`'s commit when the
   * text came from it); answers whether it was saved.
   */
  onContentUpdate: (html: string, prepared?: EditorReplacements) => Promise<boolean>;
}

const isBlank = (html: string) => html.replace(/<[^>]*>/g, " ").trim() === "";

function track(decision: "accepted" | "rejected", scope: Scope, count: number, category?: string) {
  capture("ai_suggestion_decision", {
    decision,
    scope,
    count,
    ...(scope === "all" ? {} : { category }),
    feature: "manuscript_review",
  });
}

/** The replacements applied to the editor's document, or to its HTML while there is none. */
function applyToText(
  rows: readonly Suggestion[],
  getContent: () => string,
  prepare: SectionReviewOptions["prepareReplacements"],
): {
  html: string;
  applied: Suggestion[];
  notApplied: Suggestion[];
  prepared?: EditorReplacements;
} {
  const prepared = prepare(
    rows.map((r) => ({ original: r.original_text, suggested: r.suggested_text ?? "" })),
  );
  if (!prepared) return applySuggestions(getContent(), rows);
  return {
    html: prepared.html,
    applied: rows.filter((_, i) => prepared.applied[i]),
    notApplied: rows.filter((_, i) => !prepared.applied[i]),
    prepared,
  };
}

export function useSectionReview({
  sectionId,
  bookId,
  texts,
  getContent,
  prepareReplacements,
  onContentUpdate,
}: SectionReviewOptions) {
  const [isAnalyzing, setIsAnalyzing] = useState(false);
  const [open, setOpen] = useState(false);

  const analyze = useCallback(async () => {
    setIsAnalyzing(true);
    try {
      const n = await runReview(sectionId, getContent(), bookId, texts.failed);
      capture("ai_review_completed", { suggestion_count: n, has_book_context: Boolean(bookId) });
      notify.success(texts.complete, { description: texts.completeDescription(n) });
      setOpen(true);
    } catch (error) {
      notify.error(texts.failed, { description: messageOf(error, texts.failed) });
    } finally {
      setIsAnalyzing(false);
    }
  }, [sectionId, bookId, getContent, texts]);

  const handleReview = useCallback(async () => {
    if (!sectionId || isBlank(getContent())) {
      notify.error("Cannot analyze", { description: "Please write some content first" });
      return;
    }
    let pending: number;
    try {
      pending = await countPending(sectionId);
    } catch (error) {
      notify.error("Error loading suggestions", { description: messageOf(error) });
      return;
    }
    if (pending > 0) {
      notify.info("Previous review found", {
        description: `${pending} pending suggestions — use "${texts.again}" for a fresh analysis`,
      });
      setOpen(true);
      return;
    }
    await analyze();
  }, [sectionId, getContent, texts, analyze]);

  const requestNewReview = useCallback(async () => {
    if (!sectionId || isBlank(getContent())) return;
    try {
      await dismissPending(sectionId);
    } catch (error) {
      notify.error("Error", { description: messageOf(error) });
      return;
    }
    setOpen(false);
    await analyze();
  }, [sectionId, getContent, analyze]);

  /**
   * Applies the replacements among `rows` (in list order) to the current text, saves it, then
   * marks them. Answers the ids that leave the list (empty when nothing changed).
   */
  const accept = useCallback(
    async (rows: readonly Suggestion[], scope: Scope): Promise<string[]> => {
      const replacements = rows.filter((r) => r.suggested_text !== null);
      if (replacements.length === 0) return [];
      const result = applyToText(replacements, getContent, prepareReplacements);
      if (result.applied.length > 0 && !(await onContentUpdate(result.html, result.prepared))) {
        notify.error("Error", {
          description: "The section could not be saved, so the suggestions stay pending.",
        });
        return [];
      }
      try {
        await decide(
          result.applied.map((r) => r.id),
          "accepted",
        );
        await decide(
          result.notApplied.map((r) => r.id),
          "dismissed",
        );
      } catch (error) {
        notify.error("Error", { description: messageOf(error) });
        return [];
      }
      const n = result.applied.length;
      const category = categoryKey(replacements[0]?.suggestion_type);
      if (n > 0) track("accepted", scope, n, scope === "all" ? undefined : category);
      if (result.notApplied.length > 0) {
        notify.error("Suggestion not applied", {
          description: "The passage has changed since the review.",
        });
      }
      if (scope === "single" && n > 0) {
        notify.success("Suggestion applied", {
          description: "Change has been applied to your manuscript",
        });
      } else if (scope === "category") {
        notify.success(`${categoryInfo(category).label} — all accepted`, {
          description: `${n} changes applied to your manuscript`,
        });
      } else if (scope === "all") {
        notify.success("Suggestions applied", { description: `Applied ${n} changes successfully` });
      }
      return [...result.applied, ...result.notApplied].map((r) => r.id);
    },
    [getContent, prepareReplacements, onContentUpdate],
  );

  /** Rejects (or, for notes, dismisses) the rows; answers the ids that leave the list. */
  const reject = useCallback(
    async (
      rows: readonly Suggestion[],
      scope: Scope,
      status: "rejected" | "dismissed" = "rejected",
    ): Promise<string[]> => {
      try {
        await decide(
          rows.map((r) => r.id),
          status,
        );
      } catch (error) {
        notify.error("Error", { description: messageOf(error) });
        return [];
      }
      if (status === "rejected") {
        const category = categoryKey(rows[0]?.suggestion_type);
        track("rejected", scope, rows.length, scope === "all" ? undefined : category);
        if (scope === "category") notify.success(`${categoryInfo(category).label} — all rejected`);
      }
      return rows.map((r) => r.id);
    },
    [],
  );

  return { isAnalyzing, open, setOpen, handleReview, requestNewReview, accept, reject };
}

export type SectionReview = ReturnType<typeof useSectionReview>;
