import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, ok } from "@/shared/testing/fakeBackend";

const backend = vi.hoisted(() => ({ current: null as null | ReturnType<typeof fakeBackend> }));
const notices = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("@/core/backend", () => ({ getBackendClient: () => backend.current!.client }));
vi.mock("@/core/notices", () => ({ notify: notices }));

const { StructurePanel } = await import("./StructurePanel");

const chapter = (id: string, order_index: number, part_id: string | null = null) => ({
  id,
  book_id: "b",
  part_id,
  title: `Chapter ${id}`,
  order_index,
  target_word_count: 0,
  word_count: 1200,
  status: null,
  purpose: null,
});
const section = (id: string, chapter_id: string, order_index: number, status = "draft") => ({
  id,
  chapter_id,
  title: `Section ${id}`,
  order_index,
  word_count: 600,
  target_word_count: 0,
  status,
  updated_at: "",
});

function renderPanel(selected: string | null) {
  const chapters = [chapter("late", 3), chapter("early", 1, "p1")];
  backend.current = fakeBackend({
    parts: [
      ok([
        {
          id: "p1",
          book_id: "b",
          title: "Part One",
          order_index: 0,
          target_word_count: 0,
          word_count: 1200,
        },
      ]),
    ],
    chapters: [ok(chapters), ok(chapters.map(({ id }) => ({ id })))],
    sections: [
      ok([
        section("x", "late", 0),
        section("b", "early", 2),
        section("a", "early", 1, "completed"),
      ]),
    ],
  });
  const onSelect = vi.fn();
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queryClient}>
      <StructurePanel
        bookId="b"
        canWrite
        selectedSectionId={selected}
        onSelectSection={onSelect}
        afterChange={() => {}}
      />
    </QueryClientProvider>,
  );
  return { onSelect };
}

beforeEach(() => {
  notices.success.mockReset();
  notices.error.mockReset();
  // jsdom lays nothing out; the panel draws the rows that fit its height, so give it a
  // height (and each row the height of a row).
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (
    this: HTMLElement,
  ) {
    return this.tagName === "NAV" ? 600 : 40;
  });
});

describe("structure panel", () => {
  it("opens the first section of the first chapter that has one, by key over all chapters", async () => {
    const { onSelect } = renderPanel(null);
    await vi.waitFor(() => expect(onSelect).toHaveBeenCalledWith("a"));
  });

  it("drops a selected section that is not in the book for the first one", async () => {
    const { onSelect } = renderPanel("not-in-this-book");
    await vi.waitFor(() => expect(onSelect).toHaveBeenCalledWith("a"));
  });

  it("shows the selected section's part and chapter, with counts and badges, and patches a status the editor changed", async () => {
    renderPanel("b");
    const rows = await screen.findAllByTestId("section-row");
    expect(rows.map((row) => row.getAttribute("data-section-id"))).toEqual(["a", "b"]);
    expect(within(rows[0]!).getByText("Completed")).toBeInTheDocument();
    expect(within(rows[1]!).queryByText("Ready for Review")).toBeNull();
    expect(screen.getAllByTestId("chapter-row")[0]).toHaveTextContent("1,200");

    act(() => {
      window.dispatchEvent(
        new CustomEvent("section-status-updated", {
          detail: { sectionId: "b", status: "ready_for_review" },
        }),
      );
    });
    // The cache notifies its readers on the next tick.
    await vi.waitFor(() =>
      expect(
        within(screen.getAllByTestId("section-row")[1]!).getByText("Ready for Review"),
      ).toBeInTheDocument(),
    );
  });
});
