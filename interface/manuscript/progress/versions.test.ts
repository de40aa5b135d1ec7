import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  AUTO_VERSION_AFTER_MS,
  autoVersionDue,
  createSnapshotOf,
  milestoneReached,
  type Markers,
} from "./versions";
import { ServiceError } from "@/shared/errors";
import type { VersionContent } from "./progressService";
import { restoreVersion } from "./restore";

const analytics = vi.hoisted(() => ({ capture: vi.fn() }));
const notices = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("@/core/telemetry/analytics", async (original) => ({
  ...(await original<object>()),
  capture: analytics.capture,
}));
vi.mock("@/core/notices", () => ({ notify: notices }));
vi.mock("@/core/logging", () => ({ logger: { error: vi.fn(), warn: vi.fn() } }));

beforeEach(() => vi.clearAllMocks());

const events = () => analytics.capture.mock.calls.map(([name, props]) => [name, props]);

describe("automatic version rules", () => {
  const at = 1_000_000;
  const markers = (html: string, wordCount: number): Markers => ({ html, wordCount, at });

  it.each([
    // [last count, new count, milestone]
    [240, 260, 250],
    [260, 499, null],
    [499, 500, 500],
    [0, 249, null],
    [0, 250, 250],
    [260, 240, null],
    [100, 760, 750],
  ])("%i → %i words reaches %s", (last, now, milestone) => {
    expect(milestoneReached(last, now)).toBe(milestone);
  });

  it.each([
    {
      name: "unchanged text is never versioned",
      html: "<p>a</p>",
      count: 600,
      later: AUTO_VERSION_AFTER_MS,
      clock: true,
      due: false,
    },
    {
      name: "a count past a multiple of 250 is due at once",
      html: "<p>b</p>",
      count: 260,
      later: 0,
      clock: false,
      due: true,
    },
    {
      name: "a changed text within 13 minutes is not due",
      html: "<p>b</p>",
      count: 241,
      later: AUTO_VERSION_AFTER_MS - 1,
      clock: true,
      due: false,
    },
    {
      name: "13 minutes after the last version the clock makes one",
      html: "<p>b</p>",
      count: 241,
      later: AUTO_VERSION_AFTER_MS,
      clock: true,
      due: true,
    },
    {
      name: "only the clock counts the 13 minutes",
      html: "<p>b</p>",
      count: 241,
      later: AUTO_VERSION_AFTER_MS,
      clock: false,
      due: false,
    },
  ])("$name", ({ html, count, later, clock, due }) => {
    expect(autoVersionDue(markers("<p>a</p>", 240), html, count, at + later, clock)).toBe(due);
  });
});

describe("createSnapshot", () => {
  const service = () => ({ insertVersion: vi.fn().mockResolvedValue(undefined) });

  it("a section growing from 240 to 260 makes one version and one milestone; 499 none; 500 the next", async () => {
    const s = service();
    const markers = { current: { html: "<p>start</p>", wordCount: 240, at: 0 } as Markers | null };
    // What the hook does on each count change: a version only when one is due.
    for (const [html, count] of [
      ["<p>260</p>", 260],
      ["<p>499</p>", 499],
      ["<p>500</p>", 500],
    ] as const) {
      if (autoVersionDue(markers.current!, html, count, 1, false)) {
        expect(await createSnapshotOf("s1", "auto", html, count, markers, s)).toBe("saved");
      }
    }
    expect(s.insertVersion.mock.calls).toEqual([
      ["s1", "<p>260</p>", 260, "auto"],
      ["s1", "<p>500</p>", 500, "auto"],
    ]);
    expect(events()).toEqual([
      ["manuscript_snapshot_created", { snapshot_type: "auto", word_count: 260 }],
      ["writing_milestone_reached", { milestone_type: "section_250_words", milestone_words: 250 }],
      ["manuscript_snapshot_created", { snapshot_type: "auto", word_count: 500 }],
      ["writing_milestone_reached", { milestone_type: "section_250_words", milestone_words: 500 }],
    ]);
    expect(notices.success).not.toHaveBeenCalled();
  });

  it("two manual versions of unchanged text are two versions; an automatic one of it is none", async () => {
    const s = service();
    const markers = { current: null as Markers | null };
    expect(await createSnapshotOf("s1", "manual", "<p>same</p>", 1, markers, s)).toBe("saved");
    expect(await createSnapshotOf("s1", "manual", "<p>same</p>", 1, markers, s)).toBe("saved");
    expect(await createSnapshotOf("s1", "auto", "<p>same</p>", 1, markers, s)).toBe("skipped");
    expect(s.insertVersion).toHaveBeenCalledTimes(2);
    expect(notices.success).toHaveBeenCalledWith("Version saved", {
      description: "Manual snapshot created successfully",
    });
  });

  it("makes nothing without a section or without text", async () => {
    const s = service();
    const markers = { current: null as Markers | null };
    expect(await createSnapshotOf(null, "manual", "<p>x</p>", 1, markers, s)).toBe("skipped");
    expect(await createSnapshotOf("s1", "manual", "", 0, markers, s)).toBe("skipped");
    expect(s.insertVersion).not.toHaveBeenCalled();
  });

  it("a failed manual version shows Error with the message; a failed automatic one is silent", async () => {
    const s = { insertVersion: vi.fn().mockRejectedValue(new Error("disk full")) };
    const markers = { current: null as Markers | null };
    expect(await createSnapshotOf("s1", "auto", "<p>x</p>", 1, markers, s)).toBe("failed");
    expect(notices.error).not.toHaveBeenCalled();
    expect(await createSnapshotOf("s1", "manual", "<p>x</p>", 1, markers, s)).toBe("failed");
    expect(notices.error).toHaveBeenCalledWith("Error", { description: "disk full" });
    expect(markers.current).toBeNull();
    expect(analytics.capture).not.toHaveBeenCalled();
  });
});

describe("restoring a version", () => {
  const version = (version_type: string | null = null) =>
    ({ version_type }) as Parameters<typeof restoreVersion>[0];
  const text = (content: unknown) => async () => content as VersionContent;

  it("reads the text, stores the current text as a version, then restores", async () => {
    const order: string[] = [];
    const load = vi.fn(async () => {
      order.push("read");
      return { html: "<p>old</p>" };
    });
    const createSnapshot = vi.fn(async () => {
      order.push("snapshot");
      return "saved" as const;
    });
    const restore = vi.fn(() => {
      order.push("restore");
    });
    expect(await restoreVersion(version(), load, createSnapshot, restore)).toBe("restored");
    expect(order).toEqual(["read", "snapshot", "restore"]);
    expect(createSnapshot).toHaveBeenCalledWith("manual");
    expect(restore).toHaveBeenCalledWith("<p>old</p>");
    expect(notices.success).toHaveBeenCalledWith("Version restored", {
      description: "Previous version has been restored successfully.",
    });
  });

  it("restores nothing when the safety version could not be stored", async () => {
    const restore = vi.fn();
    const done = await restoreVersion(
      version(),
      text({ html: "<p>old</p>" }),
      async () => "failed",
      restore,
    );
    expect(done).toBe("failed");
    expect(restore).not.toHaveBeenCalled();
    expect(notices.error).toHaveBeenCalledWith("Error", {
      description: "Your current content could not be saved as a version, so nothing was restored.",
    });
    expect(notices.success).not.toHaveBeenCalled();
  });

  const damaged = "This version is damaged and cannot be restored.";
  const empty = "This version has no text to restore.";
  const refuse = (error: unknown) => async () => Promise.reject(error);
  it.each([
    ["an empty version", version(), text({ html: "  " }), "empty", empty],
    ["a planner-sync note", version("sync"), text(null), "empty", empty],
    [
      "a text the backend cannot read back",
      version(),
      refuse(new ServiceError("A stored text is damaged and cannot be read", { code: "XX001" })),
      "damaged",
      damaged,
    ],
    ["a version of an unknown shape", version(), text(42), "damaged", damaged],
    ["an object without html or text", version(), text({ html: 7 }), "damaged", damaged],
    ["no stored text", version(), text(null), "damaged", damaged],
    [
      "a failed read",
      version(),
      refuse(new ServiceError("Failed to fetch")),
      "failed",
      "Failed to fetch",
    ],
  ])("%s shows an error and writes nothing", async (_, v, load, outcome, description) => {
    const createSnapshot = vi.fn();
    const restore = vi.fn();
    expect(await restoreVersion(v, load, createSnapshot, restore)).toBe(outcome);
    expect(createSnapshot).not.toHaveBeenCalled();
    expect(restore).not.toHaveBeenCalled();
    expect(notices.error).toHaveBeenCalledWith("Error", { description });
    expect(notices.success).not.toHaveBeenCalled();
  });

  it.each([
    [{ text: "one\n\ntwo" }, "<p>one</p><p>two</p>"],
    ["<p>bare</p>", "<p>bare</p>"],
  ])("takes %j as %s", async (content, html) => {
    const restore = vi.fn();
    await restoreVersion(version(), text(content), async () => "skipped", restore);
    expect(restore).toHaveBeenCalledWith(html);
  });
});
