import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { failed, fakeBackend, ok } from "@/shared/testing/fakeBackend";
import { structureKeys } from "./keys";

const backend = vi.hoisted(() => ({ current: null as null | ReturnType<typeof fakeBackend> }));
const notices = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("@/core/backend", () => ({ getBackendClient: () => backend.current!.client }));
vi.mock("@/core/notices", () => ({ notify: notices }));

const { rereadTreeSilently, useStructureActions } = await import("./structure");

function setup(replies: Parameters<typeof fakeBackend>[0]) {
  backend.current = fakeBackend(replies);
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  queryClient.setQueryData(structureKeys.chapters("b"), [
    { id: "c1", book_id: "b", part_id: "p", order_index: 0 },
    { id: "c2", book_id: "b", part_id: null, order_index: 1 },
  ]);
  queryClient.setQueryData(structureKeys.sections("b"), [
    { id: "s1", chapter_id: "c1", order_index: 0 },
    { id: "s2", chapter_id: "c2", order_index: 0 },
  ]);
  const afterChange = vi.fn();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
  );
  const { result } = renderHook(() => useStructureActions("b", afterChange), { wrapper });
  return { actions: result.current, afterChange, queryClient, fake: backend.current };
}

beforeEach(() => {
  notices.success.mockReset();
  notices.error.mockReset();
});

describe("Add Chapter", () => {
  it("names and numbers the chapter after all chapters of the book, with Section 1 under it", async () => {
    const { actions, fake, afterChange } = setup({
      chapters: [ok({ id: "c3", title: "Chapter 3" })],
      sections: [ok({ id: "s3" })],
    });
    expect(await actions.addChapter()).toEqual({ chapterId: "c3", sectionId: "s3" });
    expect(fake.argsOf("chapters", "insert")[0]).toEqual([
      { book_id: "b", title: "Chapter 3", part_id: null, order_index: 2 },
    ]);
    expect(fake.argsOf("sections", "insert")[0]).toEqual([
      { chapter_id: "c3", title: "Section 1", order_index: 0, content: {} },
    ]);
    expect(notices.success).toHaveBeenCalledWith("Chapter created", {
      description: "New chapter added successfully",
    });
    expect(afterChange).toHaveBeenCalled();
  });

  it("takes the chapter away again and says so when its first section cannot be written", async () => {
    const { actions, fake } = setup({
      chapters: [ok({ id: "c3", title: "Chapter 3" }), ok(null)],
      sections: [failed("disk full")],
    });
    expect(await actions.addChapter()).toBeNull();
    expect(fake.stepsOf("chapters")[1]).toEqual(["delete([])", 'eq(["id","c3"])']);
    expect(notices.success).not.toHaveBeenCalled();
    expect(notices.error).toHaveBeenCalledWith("Error", { description: "disk full" });
  });
});

describe("a drop", () => {
  it("is one call of the reorder function, and its failure names the move", async () => {
    const { actions, fake, afterChange } = setup({
      "rpc:reorder_manuscript_group": [failed("You may not reorder this book", "42501")],
    });
    const order = { kind: "section" as const, parentId: "c2", ids: ["s1", "s2"], moves: true };
    expect(await actions.reorder(order)).toBe(false);
    expect(fake.argsOf("rpc:reorder_manuscript_group", "rpc")).toEqual([
      [{ p_kind: "section", p_book_id: "b", p_parent_id: "c2", p_ids: ["s1", "s2"] }],
    ]);
    expect(notices.error).toHaveBeenCalledWith("Error moving section", {
      description: "You may not reorder this book",
    });
    expect(afterChange).toHaveBeenCalled();
  });

  it("shows the rows in their new place before the backend answers", async () => {
    const { actions, queryClient } = setup({ "rpc:reorder_manuscript_group": [ok([])] });
    const pending = actions.reorder({
      kind: "chapter",
      parentId: "p",
      ids: ["c2", "c1"],
      moves: true,
    });
    await vi.waitFor(() =>
      expect(queryClient.getQueryData(structureKeys.chapters("b"))).toEqual([
        { id: "c1", book_id: "b", part_id: "p", order_index: 1 },
        { id: "c2", book_id: "b", part_id: "p", order_index: 0 },
      ]),
    );
    expect(await pending).toBe(true);
  });
});

describe("the silent re-read after a save", () => {
  const cachedClient = () => {
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    queryClient.setQueryData(structureKeys.chapters("b"), [{ id: "c1", word_count: 10 }]);
    queryClient.setQueryData(structureKeys.sections("b"), [{ id: "s1", word_count: 10 }]);
    return queryClient;
  };
  // The chapters' ids for the sections' read, the rows otherwise.
  const answers = (sections: ReturnType<typeof ok>) => ({
    answer: (table: string, steps: readonly string[]) =>
      table === "sections"
        ? sections
        : steps.includes('select(["id"])')
          ? ok([{ id: "c1" }])
          : ok([{ id: "c1", word_count: 25 }]),
  });

  it("puts the new totals in the cache, and leaves an unread list unread", async () => {
    backend.current = fakeBackend({}, answers(ok([{ id: "s1", word_count: 25 }])));
    const queryClient = cachedClient();
    await rereadTreeSilently(queryClient, "b");
    expect(queryClient.getQueryData(structureKeys.chapters("b"))).toEqual([
      { id: "c1", word_count: 25 },
    ]);
    expect(queryClient.getQueryData(structureKeys.sections("b"))).toEqual([
      { id: "s1", word_count: 25 },
    ]);
    expect(queryClient.getQueryState(structureKeys.parts("b"))).toBeUndefined();
    expect(backend.current.requests.some((r) => r.table === "parts")).toBe(false);
  });

  it("keeps the rows and sets no error when the read fails", async () => {
    backend.current = fakeBackend({}, answers(failed("Failed to fetch")));
    const queryClient = cachedClient();
    await rereadTreeSilently(queryClient, "b");
    expect(queryClient.getQueryData(structureKeys.sections("b"))).toEqual([
      { id: "s1", word_count: 10 },
    ]);
    expect(queryClient.getQueryState(structureKeys.sections("b"))?.error).toBeNull();
  });

  it("keeps a list that changed while it read (a drop written meanwhile is newer)", async () => {
    const queryClient = cachedClient();
    backend.current = fakeBackend(
      {},
      {
        answer: (table, steps) => {
          if (table === "sections") {
            // A drop lands in the cache while this read is out.
            queryClient.setQueryData(structureKeys.sections("b"), [{ id: "s1", order_index: 3 }]);
            return ok([{ id: "s1", word_count: 25 }]);
          }
          return steps.includes('select(["id"])') ? ok([{ id: "c1" }]) : ok([]);
        },
      },
    );
    await rereadTreeSilently(queryClient, "b");
    expect(queryClient.getQueryData(structureKeys.sections("b"))).toEqual([
      { id: "s1", order_index: 3 },
    ]);
  });
});
