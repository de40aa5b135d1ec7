import { describe, expect, it, vi } from "vitest";
import { countWords } from "../model/countWords";
import { resendPendingDrafts, type ResendBackend } from "./pendingDrafts";
import { SaveQueue } from "./saveQueue";
import { memoryDraftJournal } from "./testing";

function setup(stored: Record<string, string | undefined>, failing: string[] = []) {
  const journal = memoryDraftJournal();
  const updates: [string, string, number][] = [];
  const backend: ResendBackend = {
    readContent: vi.fn(async (id: string) => {
      if (failing.includes(id)) throw new TypeError("Failed to fetch");
      const html = stored[id];
      return html === undefined ? undefined : { html };
    }),
    updateContent: vi.fn(async (id: string, html: string, count: number) => {
      updates.push([id, html, count]);
    }),
  };
  return { journal, backend, updates };
}

describe("resending the drafts of sections left unsaved", () => {
  it("sends what differs, marks what is stored already, drops what is gone, keeps what failed", async () => {
    const { journal, backend, updates } = setup(
      { changed: "<p>old</p>", same: "<p>same</p>", open: "<p>old</p>", offline: "<p>old</p>" },
      ["offline"],
    );
    const draft = (sectionId: string, content: string, userId = "u1") =>
      journal.write({ sectionId, content, timestamp: 100, userId });
    await draft("changed", "<p>new words here</p>");
    await draft("same", "<p>same</p>");
    await draft("gone", "<p>lost section</p>");
    await draft("open", "<p>typed in the open editor</p>");
    await draft("offline", "<p>later</p>");
    await draft("theirs", "<p>another author</p>", "u2");
    journal.saves.set("old-save", 200);
    await draft("old-save", "<p>saved since</p>");

    const written: string[] = [];
    const stored = await resendPendingDrafts({
      userId: "u1",
      journal,
      queue: new SaveQueue(),
      backend,
      countWords,
      skip: (id) => id === "open",
      onWritten: (id) => written.push(id),
      now: () => 500,
    });

    expect(stored).toBe(2);
    expect(written).toEqual(["changed"]);
    expect(updates).toEqual([["changed", "<p>new words here</p>", 3]]);
    expect([...journal.drafts.keys()].sort()).toEqual(["offline", "old-save", "open", "theirs"]);
    expect(journal.saves.get("changed")).toBe(500);
    expect(journal.saves.get("same")).toBe(500);
    expect(backend.readContent).not.toHaveBeenCalledWith("theirs");
    expect(backend.readContent).not.toHaveBeenCalledWith("old-save");
  });
});
