// The manuscript tree of one book as the structure panel reads and changes it: the three cached
// reads, and every change (create, rename, settings, delete, reorder) with its notices, the
// outline-link update and the reload of the tree.
import type { BackendClient } from "@/core/backend";
import { queryOptions, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { getBackendClient } from "@/core/backend";
import { notify } from "@/core/notices";
import { messageOf, raise } from "@/shared/errors";
import {
  dropFailureText,
  nextChapterTitle,
  nextOrderIndex,
  nextSectionTitle,
  reorderedRows,
  type GroupOrder,
} from "../model/structure";
import type { SectionSummary } from "../model/tree";
import type { Chapter, Part } from "../model/types";
import { structureKeys } from "./keys";
import { updateOutlineLink } from "./outlineLink";

const SECTION_COLUMNS =
  "id, chapter_id, title, order_index, word_count, target_word_count, status, updated_at";

export function createStructureService(client: () => BackendClient = getBackendClient) {
  return {
    async getParts(bookId: string, signal?: AbortSignal): Promise<Part[]> {
      let request = client().from("parts").select("*").eq("book_id", bookId).order("order_index");
      if (signal) request = request.abortSignal(signal);
      const { data, error } = await request;
      raise(error);
      return (data ?? []) as Part[];
    },

    async getChapters(bookId: string, signal?: AbortSignal): Promise<Chapter[]> {
      let request = client()
        .from("chapters")
        .select("*")
        .eq("book_id", bookId)
        .order("order_index");
      if (signal) request = request.abortSignal(signal);
      const { data, error } = await request;
      raise(error);
      return (data ?? []) as Chapter[];
    },

    /** The sections of the book's chapters (none asked for when the book has no chapter). */
    async getSections(bookId: string, signal?: AbortSignal): Promise<SectionSummary[]> {
      let chapters = client().from("chapters").select("id").eq("book_id", bookId);
      if (signal) chapters = chapters.abortSignal(signal);
      const ids = await chapters;
      raise(ids.error);
      const chapterIds = (ids.data ?? []).map((c) => (c as { id: string }).id);
      if (chapterIds.length === 0) return [];
      let request = client()
        .from("sections")
        .select(SECTION_COLUMNS)
        .in("chapter_id", chapterIds)
        .order("order_index");
      if (signal) request = request.abortSignal(signal);
      const { data, error } = await request;
      raise(error);
      return (data ?? []) as SectionSummary[];
    },

    async insert<T>(table: "parts" | "chapters" | "sections", row: object): Promise<T> {
      const columns = table === "sections" ? SECTION_COLUMNS : "*";
      const { data, error } = await client().from(table).insert(row).select(columns).single();
      raise(error);
      return data as T;
    },

    async update(table: "parts" | "chapters" | "sections", id: string, changes: object) {
      const { error } = await client().from(table).update(changes).eq("id", id);
      raise(error);
    },

    async remove(table: "parts" | "chapters" | "sections", id: string) {
      const { error } = await client().from(table).delete().eq("id", id);
      raise(error);
    },

    /** One drop: the backend renumbers the whole group (and moves rows into it) at once. */
    async reorder(bookId: string, order: GroupOrder): Promise<void> {
      const { error } = await client().rpc("reorder_manuscript_group", {
        p_kind: order.kind,
        p_book_id: bookId,
        p_parent_id: order.parentId,
        p_ids: order.ids,
      });
      raise(error);
    },
  };
}

export const structureService = createStructureService();

export const partsQuery = (bookId: string) =>
  queryOptions({
    queryKey: structureKeys.parts(bookId),
    queryFn: ({ signal }) => structureService.getParts(bookId, signal),
  });

export const chaptersQuery = (bookId: string) =>
  queryOptions({
    queryKey: structureKeys.chapters(bookId),
    queryFn: ({ signal }) => structureService.getChapters(bookId, signal),
  });

export const sectionsQuery = (bookId: string) =>
  queryOptions({
    queryKey: structureKeys.sections(bookId),
    queryFn: ({ signal }) => structureService.getSections(bookId, signal),
  });

/** Patches one section's status in the cached list (the editor changed it). */
export function patchSectionStatus(
  queryClient: QueryClient,
  bookId: string,
  sectionId: string,
  status: string,
): void {
  queryClient.setQueryData<SectionSummary[]>(structureKeys.sections(bookId), (rows) =>
    rows?.map((row) => (row.id === sectionId ? { ...row, status } : row)),
  );
}

/**
 * Reads the tree again without a sign: no loading state, and a failure leaves the cached rows
 * (and the panel's error notices) as they were. A list that changed in the cache while this read
 * was out (a drop, a reload after a change) is newer than this read and is kept.
 */
export async function rereadTreeSilently(queryClient: QueryClient, bookId: string): Promise<void> {
  const reads = [
    [structureKeys.parts(bookId), () => structureService.getParts(bookId)],
    [structureKeys.chapters(bookId), () => structureService.getChapters(bookId)],
    [structureKeys.sections(bookId), () => structureService.getSections(bookId)],
  ] as const;
  await Promise.all(
    reads.map(async ([key, read]) => {
      // Only a list the panel holds (an unopened tree is read when it is shown), and not while
      // another read of it is out.
      const before = queryClient.getQueryData(key);
      if (before === undefined || queryClient.isFetching({ queryKey: key }) > 0) return;
      let rows: unknown[];
      try {
        rows = await read();
      } catch {
        return;
      }
      // Cached rows that changed meanwhile (a drop, a reload) are newer than this read.
      if (queryClient.getQueryData(key) !== before) return;
      if (queryClient.isFetching({ queryKey: key }) > 0) return;
      queryClient.setQueryData(key, rows);
    }),
  );
}

/** The cached keys after a drop, so the rows stay where they were dropped while it is written. */
export function applyOrder(queryClient: QueryClient, bookId: string, order: GroupOrder): void {
  const apply = <R extends { id: string; order_index: number }>(rows: R[] | undefined) =>
    rows && reorderedRows(rows, order);
  if (order.kind === "part") {
    queryClient.setQueryData<Part[]>(structureKeys.parts(bookId), apply);
  } else if (order.kind === "chapter") {
    queryClient.setQueryData<Chapter[]>(structureKeys.chapters(bookId), apply);
  } else {
    queryClient.setQueryData<SectionSummary[]>(structureKeys.sections(bookId), apply);
  }
}

function notifyFailure(error: unknown, fallback: string, title = "Error"): void {
  notify.error(title, { description: messageOf(error, fallback) });
}

export interface PartFields {
  title: string;
  target_word_count: number;
}
export interface ChapterFields extends PartFields {
  part_id: string | null;
}
export interface SectionFields extends PartFields {
  status: string;
}

/**
 * Every change the structure panel makes. Each one shows its notice, updates the outline link,
 * reloads the tree and runs `afterChange` (the workspace re-reads the book); each answers whether
 * it succeeded (and what it created).
 */
export function useStructureActions(bookId: string, afterChange: () => void) {
  const queryClient = useQueryClient();
  return useMemo(() => {
    const cached = <T>(key: readonly unknown[]) => queryClient.getQueryData<T[]>(key) ?? [];
    const reload = async () => {
      afterChange();
      await queryClient.invalidateQueries({ queryKey: structureKeys.all(bookId) });
    };

    /** One write: its failure noticed, the panel's reads reloaded either way. */
    const write = async (action: () => Promise<void>, failure: string): Promise<boolean> => {
      try {
        await action();
        return true;
      } catch (error) {
        notifyFailure(error, failure);
        return false;
      } finally {
        await reload();
      }
    };

    return {
      createPart: (fields: PartFields): Promise<boolean> =>
        write(async () => {
          const part = await structureService.insert<Part>("parts", {
            book_id: bookId,
            title: fields.title.trim(),
            target_word_count: fields.target_word_count,
            order_index: nextOrderIndex(cached<Part>(structureKeys.parts(bookId))),
          });
          updateOutlineLink(bookId, {
            type: "created",
            kind: "part",
            id: part.id,
            title: part.title,
          });
          notify.success("Success", { description: "Part created successfully" });
        }, "Failed to save part"),

      updatePart: (id: string, fields: PartFields): Promise<boolean> =>
        write(async () => {
          await structureService.update("parts", id, {
            title: fields.title.trim(),
            target_word_count: fields.target_word_count,
          });
          updateOutlineLink(bookId, {
            type: "renamed",
            kind: "part",
            id,
            title: fields.title.trim(),
          });
          notify.success("Success", { description: "Part updated successfully" });
        }, "Failed to save part"),

      /**
       * "Add Chapter": the chapter and its first section. When the section cannot be written,
       * the chapter is taken away again and the failure is reported: a chapter never stays
       * behind without the section its message promised.
       */
      async addChapter(): Promise<{ sectionId: string; chapterId: string } | null> {
        const chapters = cached<Chapter>(structureKeys.chapters(bookId));
        let chapter: Chapter;
        try {
          chapter = await structureService.insert<Chapter>("chapters", {
            book_id: bookId,
            title: nextChapterTitle(chapters),
            part_id: null,
            order_index: nextOrderIndex(chapters),
          });
        } catch (error) {
          notifyFailure(error, "Failed to create chapter");
          await reload();
          return null;
        }
        try {
          const section = await structureService.insert<SectionSummary>("sections", {
            chapter_id: chapter.id,
            title: "Section 1",
            order_index: 0,
            content: {},
          });
          updateOutlineLink(bookId, {
            type: "created",
            kind: "chapter",
            id: chapter.id,
            title: chapter.title,
          });
          notify.success("Chapter created", { description: "New chapter added successfully" });
          return { chapterId: chapter.id, sectionId: section.id };
        } catch (error) {
          await structureService.remove("chapters", chapter.id).catch(() => undefined);
          notifyFailure(error, "Failed to create chapter");
          return null;
        } finally {
          await reload();
        }
      },

      updateChapter: (id: string, fields: ChapterFields): Promise<boolean> =>
        write(async () => {
          await structureService.update("chapters", id, {
            title: fields.title.trim(),
            target_word_count: fields.target_word_count,
            part_id: fields.part_id,
          });
          updateOutlineLink(bookId, {
            type: "renamed",
            kind: "chapter",
            id,
            title: fields.title.trim(),
          });
          notify.success("Chapter updated", { description: "Chapter settings saved successfully" });
        }, "Failed to update chapter"),

      async addSection(chapterId: string): Promise<string | null> {
        const siblings = cached<SectionSummary>(structureKeys.sections(bookId)).filter(
          (s) => s.chapter_id === chapterId,
        );
        let id: string | null = null;
        const written = await write(async () => {
          const section = await structureService.insert<SectionSummary>("sections", {
            chapter_id: chapterId,
            title: nextSectionTitle(siblings),
            order_index: nextOrderIndex(siblings),
            content: {},
          });
          updateOutlineLink(bookId, {
            type: "created",
            kind: "section",
            id: section.id,
            title: section.title,
          });
          notify.success("Section created", { description: "New section added successfully" });
          id = section.id;
        }, "Failed to create section");
        return written ? id : null;
      },

      renameSection: (id: string, title: string): Promise<boolean> =>
        write(async () => {
          await structureService.update("sections", id, { title: title.trim() });
          updateOutlineLink(bookId, { type: "renamed", kind: "section", id, title: title.trim() });
        }, "Failed to update section"),

      updateSection: (id: string, fields: SectionFields): Promise<boolean> =>
        write(async () => {
          await structureService.update("sections", id, {
            title: fields.title.trim(),
            target_word_count: fields.target_word_count,
            status: fields.status,
          });
          updateOutlineLink(bookId, {
            type: "renamed",
            kind: "section",
            id,
            title: fields.title.trim(),
          });
          notify.success("Success", { description: "Section updated successfully" });
        }, "Failed to update section"),

      remove(kind: "part" | "chapter" | "section", id: string, unlink: boolean): Promise<boolean> {
        const table = kind === "part" ? "parts" : kind === "chapter" ? "chapters" : "sections";
        const name = kind.charAt(0).toUpperCase() + kind.slice(1);
        return write(async () => {
          await structureService.remove(table, id);
          updateOutlineLink(bookId, { type: "deleted", kind, id, unlink });
          notify.success("Success", { description: `${name} deleted successfully` });
        }, `Failed to delete ${kind}`);
      },

      /** One drop, written as one call; the rows show in their new place at once. */
      async reorder(order: GroupOrder): Promise<boolean> {
        // The new order shows in the same render as the drop itself. A read of the tree still
        // out would put the old order back when it lands: it is cancelled (which restores the
        // rows it started from), and the order applied again.
        applyOrder(queryClient, bookId, order);
        if (queryClient.isFetching({ queryKey: structureKeys.all(bookId) }) > 0) {
          await queryClient.cancelQueries({ queryKey: structureKeys.all(bookId) });
          applyOrder(queryClient, bookId, order);
        }
        try {
          await structureService.reorder(bookId, order);
          updateOutlineLink(bookId, { type: "moved", kind: order.kind, ids: order.ids });
          return true;
        } catch (error) {
          const text = dropFailureText(order);
          notifyFailure(error, text.fallback, text.title);
          return false;
        } finally {
          await reload();
        }
      },
    };
  }, [queryClient, bookId, afterChange]);
}
