import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { countWords } from "../model/countWords";
import { decideRecovery } from "./recovery";
import { SaveQueue } from "./saveQueue";
import { SectionSaver, type SaverBackend } from "./sectionSaver";
import { memoryDraftJournal } from "./testing";

const NETWORK = new TypeError("Failed to fetch");
const WEBKIT_NETWORK = new TypeError("Load failed");

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup({ queue = new SaveQueue(), sectionId = "s1" } = {}) {
  const writes: { sectionId: string; html: string; count: number }[] = [];
  let fail: unknown = null;
  const backend: SaverBackend = {
    updateContent: vi.fn(async (id: string, html: string, count: number) => {
      if (fail) throw fail;
      writes.push({ sectionId: id, html, count });
    }),
    updateTitle: vi.fn(async () => {
      if (fail) throw fail;
    }),
  };
  const journal = memoryDraftJournal();
  const notices = { error: vi.fn(), success: vi.fn() };
  const afterSave = vi.fn();
  const saver = new SectionSaver({
    sectionId,
    userId: "u1",
    backend,
    journal,
    queue,
    notices,
    countWords,
    afterSave,
  });
  saver.resetSavedState("<p>Stored</p>", "Title");
  return {
    saver,
    backend,
    journal,
    notices,
    afterSave,
    writes,
    failWith: (error: unknown) => {
      fail = error;
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the 3 s save and the 1 s draft", () => {
  it("saves once, 3 s after the last change, with the latest text and count", async () => {
    const { saver, writes, afterSave } = setup();
    saver.debouncedSave("<p>Stored a</p>", 2);
    await vi.advanceTimersByTimeAsync(2000);
    saver.debouncedSave("<p>Stored ab</p>", 2);
    await vi.advanceTimersByTimeAsync(2999);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([{ sectionId: "s1", html: "<p>Stored ab</p>", count: 2 }]);
    expect(saver.saveState()).toBe("saved");
    expect(afterSave).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saver.saveState()).toBe("idle");
  });

  it("saves nothing when the text returns to the saved one before the pause", async () => {
    const { saver, writes } = setup();
    saver.debouncedSave("<p>Storedx</p>", 1);
    saver.debouncedSave("<p>Stored</p>", 1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(writes).toEqual([]);
    expect(saver.saveState()).toBe("idle");
  });

  it("writes a draft 500 ms after the first unsaved change even while the author never pauses", async () => {
    const { saver, journal, writes } = setup();
    for (let i = 1; i <= 27; i++) {
      saver.debouncedSave(`<p>Stored ${"x".repeat(i)}</p>`, 2);
      await vi.advanceTimersByTimeAsync(100);
      if (i === 4) expect(journal.drafts.has("s1")).toBe(false);
      if (i === 5) expect(journal.drafts.get("s1")?.content).toBe(`<p>Stored ${"x".repeat(5)}</p>`);
    }
    // Still typing: a fresh draft each half second, no server save yet.
    expect(journal.drafts.get("s1")?.content).toBe(`<p>Stored ${"x".repeat(25)}</p>`);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(writes).toHaveLength(1);
    // The save covers the draft: it is gone, and the save is recorded.
    expect(journal.drafts.has("s1")).toBe(false);
    expect(journal.saves.get("s1")).toBeTypeOf("number");
  });
});

describe("failures", () => {
  it.each([
    ["Chromium", NETWORK],
    ["WebKit", WEBKIT_NETWORK],
  ])(
    "a network failure (%s) keeps a draft, reads offline, and the resend says Back online",
    async (_, error) => {
      const { saver, journal, notices, writes, failWith } = setup();
      failWith(error);
      saver.debouncedSave("<p>Offline words</p>", 2);
      await vi.advanceTimersByTimeAsync(3000);
      expect(saver.saveState()).toBe("offline");
      expect(journal.drafts.get("s1")?.content).toBe("<p>Offline words</p>");
      expect(notices.error).not.toHaveBeenCalled();

      failWith(null);
      expect(await saver.resendAfterOffline()).toBe("saved");
      expect(writes).toEqual([{ sectionId: "s1", html: "<p>Offline words</p>", count: 2 }]);
      expect(notices.success).toHaveBeenCalledWith("Back online", "All changes synced to cloud.");
      expect(journal.drafts.has("s1")).toBe(false);
    },
  );

  it("a failed save never puts an older text over a newer draft", async () => {
    const { saver, backend, journal } = setup();
    const gate = deferred();
    vi.mocked(backend.updateContent).mockImplementation(async () => {
      await gate.promise;
      throw NETWORK;
    });
    saver.debouncedSave("<p>Older</p>", 1);
    await vi.advanceTimersByTimeAsync(3000);
    saver.debouncedSave("<p>Older and newer</p>", 3);
    await vi.advanceTimersByTimeAsync(1000);
    expect(journal.drafts.get("s1")?.content).toBe("<p>Older and newer</p>");
    gate.resolve();
    await vi.advanceTimersByTimeAsync(10);
    expect(saver.saveState()).toBe("offline");
    expect(journal.drafts.get("s1")?.content).toBe("<p>Older and newer</p>");
  });

  it("retries by itself while offline", async () => {
    const { saver, writes, failWith } = setup();
    failWith(NETWORK);
    saver.debouncedSave("<p>Later</p>", 1);
    await vi.advanceTimersByTimeAsync(3000);
    failWith(null);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(writes.map((write) => write.html)).toEqual(["<p>Later</p>"]);
    expect(saver.saveState()).toBe("saved");
  });

  it("any other failure shows the error and saves again with the next change", async () => {
    const { saver, notices, writes, failWith } = setup();
    failWith({ message: "permission denied for table sections", code: "42501" });
    saver.debouncedSave("<p>One</p>", 1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(saver.saveState()).toBe("error");
    expect(notices.error).toHaveBeenCalledWith(
      "Error saving",
      "permission denied for table sections",
    );
    await vi.advanceTimersByTimeAsync(3000);
    expect(saver.saveState()).toBe("idle");
    failWith(null);
    saver.debouncedSave("<p>One</p>", 1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(writes.map((write) => write.html)).toEqual(["<p>One</p>"]);
  });

  it("a draft that cannot be written while offline is an error with a notice", async () => {
    const { saver, journal, notices, failWith } = setup();
    journal.failWrites = true;
    failWith(NETWORK);
    saver.debouncedSave("<p>Only copy</p>", 2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(saver.saveState()).toBe("error");
    expect(notices.error).toHaveBeenCalledWith(
      "Error saving",
      expect.stringContaining("Keep this window open"),
    );
  });
});

describe("one save in flight per section", () => {
  it("a leave during a slow timer save sends the newer text after it, never before", async () => {
    const queue = new SaveQueue();
    const { saver, backend } = setup({ queue });
    const order: string[] = [];
    const gate = deferred();
    vi.mocked(backend.updateContent).mockImplementation(async (_id, html) => {
      order.push(`start ${html}`);
      if (html === "<p>A</p>") await gate.promise;
      order.push(`end ${html}`);
    });
    saver.debouncedSave("<p>A</p>", 1);
    await vi.advanceTimersByTimeAsync(3000);
    saver.debouncedSave("<p>AB</p>", 1);
    const leaving = saver.leave();
    await vi.advanceTimersByTimeAsync(10);
    expect(order).toEqual(["start <p>A</p>"]);
    gate.resolve();
    await leaving;
    expect(order).toEqual(["start <p>A</p>", "end <p>A</p>", "start <p>AB</p>", "end <p>AB</p>"]);
  });

  it("of several waiting texts only the newest is sent", async () => {
    const queue = new SaveQueue();
    const gate = deferred();
    const sent: string[] = [];
    const first = queue.submit("s", async () => {
      await gate.promise;
      sent.push("1");
    });
    const second = queue.submit("s", async () => sent.push("2"));
    const third = queue.submit("s", async () => sent.push("3"));
    const other = queue.submit("t", async () => sent.push("t"));
    await other;
    gate.resolve();
    await first;
    expect(await second).toEqual({ status: "superseded" });
    await third;
    expect(sent).toEqual(["t", "1", "3"]);
    expect(queue.busy("s")).toBe(false);
  });
});

describe("leaving a section and titles", () => {
  it("leaving saves the pending text and title of that section at once", async () => {
    const { saver, backend, writes } = setup();
    saver.debouncedSave("<p>Stored more</p>", 2);
    saver.debouncedSaveTitle("New title");
    await vi.advanceTimersByTimeAsync(1000);
    await saver.leave();
    expect(writes).toEqual([{ sectionId: "s1", html: "<p>Stored more</p>", count: 2 }]);
    expect(backend.updateTitle).toHaveBeenCalledWith("s1", "New title");
    // No timer of the left section fires later.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(writes).toHaveLength(1);
  });

  it("leaving an empty text saves nothing", async () => {
    const { saver, writes } = setup();
    saver.debouncedSave("<p></p>", 0);
    await saver.leave();
    expect(writes).toEqual([]);
  });

  it("the title is written 500 ms after the last keystroke, only when it changed", async () => {
    const { saver, backend, notices, failWith } = setup();
    saver.debouncedSaveTitle("Ti");
    saver.debouncedSaveTitle("Title");
    await vi.advanceTimersByTimeAsync(500);
    expect(backend.updateTitle).not.toHaveBeenCalled();
    failWith({ message: "boom" });
    saver.debouncedSaveTitle("Title 2");
    await vi.advanceTimersByTimeAsync(500);
    expect(notices.error).toHaveBeenCalledWith("Error saving title", "boom");
  });
});

describe("the recovery decision", () => {
  const draft = (content: string, timestamp: number) => ({ sectionId: "s", content, timestamp });
  it.each([
    ["no draft", null, "<p>a</p>", null, "none"],
    [
      "a draft newer than the last save that differs",
      draft("<p>ab</p>", 20),
      "<p>a</p>",
      10,
      "recover",
    ],
    ["a draft when this device never saved", draft("<p>ab</p>", 20), "<p>a</p>", null, "recover"],
    ["a draft older than the last save", draft("<p>ab</p>", 10), "<p>a</p>", 20, "discard"],
    ["a draft taken as the save began", draft("<p>ab</p>", 20), "<p>a</p>", 20, "discard"],
    ["a draft equal to the stored text", draft("<p>a</p>", 20), "<p>a</p>", 10, "discard"],
    ["a blank draft over stored text", draft("<p></p>", 20), "<p>a</p>", 10, "discard"],
  ] as const)("%s: %s", (_, d, stored, lastSavedAt, kind) => {
    expect(decideRecovery({ draft: d, storedHtml: stored, lastSavedAt }).kind).toBe(kind);
  });
});
