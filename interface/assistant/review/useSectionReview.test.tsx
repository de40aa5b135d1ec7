import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { Suggestion } from "../data/review";
import { reviewTexts } from "./texts";
import {
  type EditorReplacements,
  type SectionReviewOptions,
  useSectionReview,
} from "./useSectionReview";

const calls: string[] = [];
const backend = vi.hoisted(() => ({
  decide: vi.fn(),
  countPending: vi.fn(),
  runReview: vi.fn(),
  dismissPending: vi.fn(),
}));
vi.mock("../data/review", () => backend);
vi.mock("@/core/telemetry/analytics", () => ({ capture: vi.fn() }));
const notices = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn() }));
vi.mock("@/core/notices", () => ({ notify: notices }));

const row = (
  id: string,
  original: string,
  suggested: string | null,
  type = "grammar",
): Suggestion => ({
  id,
  section_id: "s1",
  suggestion_type: type,
  original_text: original,
  suggested_text: suggested,
  reason: "r",
  status: "pending",
  source: "model",
  created_at: "",
});

function controller(
  html: string,
  saved: boolean,
  prepareReplacements: SectionReviewOptions["prepareReplacements"] = () => null,
) {
  const onContentUpdate = vi.fn(async (next: string, prepared?: EditorReplacements) => {
    calls.push(`save ${next}`);
    prepared?.commit();
    return saved;
  });
  const hook = renderHook(() =>
    useSectionReview({
      sectionId: "s1",
      bookId: null,
      texts: reviewTexts({ review: "model", suggestions: true, service: "h", model: "m" }),
      getContent: () => html,
      prepareReplacements,
      onContentUpdate,
    }),
  );
  return { hook, onContentUpdate };
}

beforeEach(() => {
  vi.clearAllMocks();
  calls.length = 0;
  backend.decide.mockImplementation(async (ids: string[], status: string) => {
    if (ids.length) calls.push(`${status} ${ids.join(",")}`);
  });
});

describe("accepting", () => {
  test("saves the applied text first, then marks applied rows accepted and gone passages dismissed", async () => {
    const { hook } = controller("<p>one two</p>", true);
    let gone: string[] = [];
    await act(async () => {
      gone = await hook.result.current.accept(
        [row("a", "one", "uno"), row("b", "missing", "x"), row("c", "two", "dos")],
        "all",
      );
    });
    expect(calls).toEqual(["save <p>uno dos</p>", "accepted a,c", "dismissed b"]);
    expect(gone).toEqual(["a", "c", "b"]);
    expect(notices.error).toHaveBeenCalledWith("Suggestion not applied", {
      description: "The passage has changed since the review.",
    });
    expect(notices.success).toHaveBeenCalledWith("Suggestions applied", {
      description: "Applied 2 changes successfully",
    });
  });

  test("a failed save marks nothing: the rows stay pending and in the list", async () => {
    const { hook } = controller("<p>one two</p>", false);
    let gone: string[] = ["?"];
    await act(async () => {
      gone = await hook.result.current.accept([row("a", "one", "uno")], "single");
    });
    expect(calls).toEqual(["save <p>uno two</p>"]);
    expect(gone).toEqual([]);
  });

  test("a gone passage alone: nothing saved, the row dismissed", async () => {
    const { hook, onContentUpdate } = controller("<p>changed</p>", true);
    await act(async () => {
      await hook.result.current.accept([row("a", "one", "uno")], "single");
    });
    expect(onContentUpdate).not.toHaveBeenCalled();
    expect(calls).toEqual(["dismissed a"]);
    expect(notices.success).not.toHaveBeenCalledWith("Suggestion applied", expect.anything());
  });

  test("notes are never accepted; a category counts its real changes", async () => {
    const { hook } = controller("<p>one two</p>", true);
    await act(async () => {
      await hook.result.current.accept(
        [row("n", "one two", null, "clarity"), row("a", "two", "dos", "clarity")],
        "category",
      );
    });
    expect(calls).toEqual(["save <p>one dos</p>", "accepted a"]);
    expect(notices.success).toHaveBeenCalledWith("Clarity — all accepted", {
      description: "1 changes applied to your manuscript",
    });
  });
});

describe("accepting in the editor's document", () => {
  test("the editor's answer decides what applied; it is committed with the save, then rows are marked", async () => {
    const prepare = vi.fn((replacements: readonly { original: string; suggested: string }[]) => ({
      applied: replacements.map((r) => r.original !== "missing"),
      html: "<p>from the editor</p>",
      words: 3,
      commit: () => calls.push("commit"),
    }));
    const { hook, onContentUpdate } = controller("<p>not read</p>", true, prepare);
    await act(async () => {
      await hook.result.current.accept(
        [row("a", "one", "uno"), row("n", "note", null), row("b", "missing", "x")],
        "all",
      );
    });
    expect(prepare).toHaveBeenCalledWith([
      { original: "one", suggested: "uno" },
      { original: "missing", suggested: "x" },
    ]);
    expect(onContentUpdate.mock.calls[0]?.[1]?.words).toBe(3);
    expect(calls).toEqual(["save <p>from the editor</p>", "commit", "accepted a", "dismissed b"]);
  });
});

describe("starting a review", () => {
  test("pending rows reopen the dialog without a new analysis", async () => {
    backend.countPending.mockResolvedValue(3);
    const { hook } = controller("<p>text</p>", true);
    await act(async () => hook.result.current.handleReview());
    expect(backend.runReview).not.toHaveBeenCalled();
    expect(notices.info).toHaveBeenCalledWith("Previous review found", {
      description: '3 pending suggestions — use "Review Again" for a fresh analysis',
    });
    expect(hook.result.current.open).toBe(true);
  });

  test("empty text: Cannot analyze", async () => {
    const { hook } = controller("<p> </p>", true);
    await act(async () => hook.result.current.handleReview());
    expect(notices.error).toHaveBeenCalledWith("Cannot analyze", {
      description: "Please write some content first",
    });
    expect(backend.countPending).not.toHaveBeenCalled();
  });
});
