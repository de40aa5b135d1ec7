// The backend calls of the author's progress: the current counts, the day's row, section
// versions and book checkpoints. Every failure is thrown as a ServiceError.
import type { BackendClient } from "@/core/backend";
import { getBackendClient } from "@/core/backend";
import { raise } from "@/shared/errors";
import type { SectionContent } from "../model/types";
import type { Baseline, CurrentCounts } from "./dailyCount";

export interface DayRow {
  words_written: number | null;
  baseline_word_counts: unknown;
}

export type SnapshotType = "manual" | "auto";

/**
 * A row of a section's history as the list shows it: a copy of its text (its kind, time and
 * words), or a planner-sync note without text. The text itself is read only when the copy is
 * restored (`versionContent`): the list of 50 would otherwise carry 50 whole sections.
 */
export interface SectionVersion {
  id: string;
  section_id: string | null;
  word_count: number | null;
  snapshot_type: string | null;
  version_type: string | null;
  notes: string | null;
  created_at: string;
}

/** The stored text of a version (or of a checkpoint's copy), as the backend answers it. */
export type VersionContent = SectionContent | string | null;

export interface Checkpoint {
  id: string;
  book_id: string;
  name: string;
  word_count: number;
  section_count: number;
  created_at: string;
}

/** A section as a checkpoint holds it. */
export interface CheckpointCopy {
  id: string;
  section_id: string | null;
  section_title: string | null;
  chapter_title: string | null;
  chapter_id: string | null;
  section_order: number | null;
  content: VersionContent;
  word_count: number | null;
}

/** A section of the book as it is now, for comparing with a checkpoint. */
export interface CurrentSection {
  id: string;
  title: string;
  chapter_id: string;
  order_index: number;
  content: SectionContent | null;
  word_count: number;
}

export interface RestoreResult {
  checkpoint_id: string;
  restored: number;
  recreated: number;
  skipped: number;
}

export const HISTORY_LIMIT = 50;

export function createProgressService(client: () => BackendClient = getBackendClient) {
  return {
    /**
     * The word count of every section of every book the author owns (shared books do not
     * count), in three reads of only the columns needed: books, their chapters, their sections.
     * Any empty step gives an empty map. Chapters come in (book_id, id) order and sections in
     * (chapter_id, id) order, the order of the indexes that answer them (no sort), and the
     * sections' keys are short: theirs is the one large answer (3,000 rows for ten books).
     */
    async readCurrentCounts(userId: string, signal?: AbortSignal): Promise<CurrentCounts> {
      const counts: CurrentCounts = new Map();
      let books = client().from("books").select("id").eq("user_id", userId);
      if (signal) books = books.abortSignal(signal);
      const b = await books;
      raise(b.error);
      const bookIds = (b.data ?? []).map((r: { id: string }) => r.id);
      if (bookIds.length === 0) return counts;
      let chapters = client()
        .from("chapters")
        .select("id, book_id")
        .in("book_id", bookIds)
        .order("book_id")
        .order("id");
      if (signal) chapters = chapters.abortSignal(signal);
      const c = await chapters;
      raise(c.error);
      const bookOf = new Map<string, string>(
        (c.data ?? []).map((r: { id: string; book_id: string }) => [r.id, r.book_id]),
      );
      if (bookOf.size === 0) return counts;
      let sections = client()
        .from("sections")
        .select("i:id, c:chapter_id, w:word_count")
        .in("chapter_id", [...bookOf.keys()])
        .order("chapter_id")
        .order("id");
      if (signal) sections = sections.abortSignal(signal);
      const s = await sections;
      raise(s.error);
      for (const row of (s.data ?? []) as { i: string; c: string; w: number | null }[]) {
        const bookId = bookOf.get(row.c);
        if (bookId) counts.set(row.i, { bookId, words: row.w ?? 0 });
      }
      return counts;
    },

    async readDay(userId: string, day: string): Promise<DayRow | null> {
      const { data, error } = await client()
        .from("daily_word_counts")
        .select("words_written, baseline_word_counts")
        .eq("user_id", userId)
        .eq("date", day)
        .maybeSingle();
      raise(error);
      return (data as DayRow | null) ?? null;
    },

    /** Starts a day: its row with 0 words and the baseline (an existing row is left as it is). */
    async startDay(userId: string, day: string, baseline: Baseline): Promise<void> {
      const { error } = await client().from("daily_word_counts").upsert(
        {
          user_id: userId,
          date: day,
          words_written: 0,
          baseline_word_counts: baseline,
          book_breakdown: {},
        },
        { onConflict: "user_id,date", ignoreDuplicates: true },
      );
      raise(error);
    },

    async writeDay(
      userId: string,
      day: string,
      wordsWritten: number,
      baseline: Baseline,
      breakdown: Record<string, number>,
    ): Promise<void> {
      const { error } = await client().from("daily_word_counts").upsert(
        {
          user_id: userId,
          date: day,
          words_written: wordsWritten,
          baseline_word_counts: baseline,
          book_breakdown: breakdown,
        },
        { onConflict: "user_id,date" },
      );
      raise(error);
    },

    /** Rewrites only the baseline of a day's row (sections that joined outside the editor). */
    async writeBaseline(userId: string, day: string, baseline: Baseline): Promise<void> {
      const { error } = await client()
        .from("daily_word_counts")
        .update({ baseline_word_counts: baseline })
        .eq("user_id", userId)
        .eq("date", day);
      raise(error);
    },

    /** The sections of a book with their word counts (an imported book's, for the baseline). */
    async sectionCountsOfBook(bookId: string): Promise<Record<string, number>> {
      const c = await client().from("chapters").select("id").eq("book_id", bookId);
      raise(c.error);
      const chapterIds = (c.data ?? []).map((r: { id: string }) => r.id);
      if (chapterIds.length === 0) return {};
      const s = await client()
        .from("sections")
        .select("id, word_count")
        .in("chapter_id", chapterIds);
      raise(s.error);
      return Object.fromEntries(
        ((s.data ?? []) as { id: string; word_count: number | null }[]).map((r) => [
          r.id,
          r.word_count ?? 0,
        ]),
      );
    },

    async insertVersion(
      sectionId: string,
      html: string,
      wordCount: number,
      type: SnapshotType,
    ): Promise<void> {
      const { error } = await client().from("section_versions").insert({
        section_id: sectionId,
        content: { html },
        word_count: wordCount,
        snapshot_type: type,
      });
      raise(error);
    },

    async listVersions(sectionId: string, signal?: AbortSignal): Promise<SectionVersion[]> {
      let q = client()
        .from("section_versions")
        .select("id, section_id, word_count, snapshot_type, version_type, notes, created_at")
        .eq("section_id", sectionId)
        .is("checkpoint_id", null)
        .order("created_at", { ascending: false })
        .limit(HISTORY_LIMIT);
      if (signal) q = q.abortSignal(signal);
      const { data, error } = await q;
      raise(error);
      return (data ?? []) as SectionVersion[];
    },

    /**
     * The stored text of one version (null when it holds none or is gone). A text the backend
     * cannot read back fails with the code `isDamagedText` recognises.
     */
    async versionContent(versionId: string, signal?: AbortSignal): Promise<VersionContent> {
      let q = client().from("section_versions").select("content").eq("id", versionId);
      if (signal) q = q.abortSignal(signal);
      const { data, error } = await q.maybeSingle();
      raise(error);
      return (data as { content: VersionContent } | null)?.content ?? null;
    },

    async createCheckpoint(bookId: string, name: string): Promise<Checkpoint> {
      const { data, error } = await client().rpc("create_book_checkpoint", {
        p_book_id: bookId,
        p_name: name,
      });
      raise(error);
      return data as Checkpoint;
    },

    async listCheckpoints(bookId: string, signal?: AbortSignal): Promise<Checkpoint[]> {
      let q = client()
        .from("book_checkpoints")
        .select("id, book_id, name, word_count, section_count, created_at")
        .eq("book_id", bookId)
        .order("created_at", { ascending: false });
      if (signal) q = q.abortSignal(signal);
      const { data, error } = await q;
      raise(error);
      return (data ?? []) as Checkpoint[];
    },

    async checkpointCopies(checkpointId: string, signal?: AbortSignal): Promise<CheckpointCopy[]> {
      let q = client()
        .from("section_versions")
        .select(
          "id, section_id, section_title, chapter_title, chapter_id, section_order, content, word_count",
        )
        .eq("checkpoint_id", checkpointId);
      if (signal) q = q.abortSignal(signal);
      const { data, error } = await q;
      raise(error);
      return (data ?? []) as CheckpointCopy[];
    },

    async currentSections(bookId: string, signal?: AbortSignal): Promise<CurrentSection[]> {
      let c = client().from("chapters").select("id").eq("book_id", bookId);
      if (signal) c = c.abortSignal(signal);
      const chapters = await c;
      raise(chapters.error);
      const ids = (chapters.data ?? []).map((r: { id: string }) => r.id);
      if (ids.length === 0) return [];
      let s = client()
        .from("sections")
        .select("id, title, chapter_id, order_index, content, word_count")
        .in("chapter_id", ids);
      if (signal) s = s.abortSignal(signal);
      const sections = await s;
      raise(sections.error);
      return (sections.data ?? []) as CurrentSection[];
    },

    async restoreCheckpoint(checkpointId: string, versionId?: string): Promise<RestoreResult> {
      const { data, error } = await client().rpc("restore_book_checkpoint", {
        p_checkpoint_id: checkpointId,
        p_version_id: versionId ?? null,
      });
      raise(error);
      return data as RestoreResult;
    },
  };
}

export type ProgressService = ReturnType<typeof createProgressService>;

export const progressService = createProgressService();
