import { describe, expect, it } from "vitest";
import type { PlannerCounts } from "@/manuscript";
import {
  cardCounters,
  counterOf,
  plannedLabel,
  resolveSection,
  sectionsFor,
  ZERO_COUNTS,
} from "./sections";

const counts = (values: Partial<PlannerCounts>): PlannerCounts => ({ ...ZERO_COUNTS, ...values });

describe("planner sections", () => {
  it.each([
    ["non-fiction", "characters", "overview"],
    ["non-fiction", "topics", "overview"],
    ["fiction", "thesis", "overview"],
    ["fiction", "nonsense", "overview"],
    ["fiction", null, "overview"],
    ["fiction", "outline", "outline"],
    ["non-fiction", "case-studies", "case-studies"],
  ])("a %s book asked for %s shows %s", (type, requested, shown) => {
    expect(resolveSection(type, requested)).toBe(shown);
  });

  it("adds up each section's counter", () => {
    const world = sectionsFor("fiction").find((s) => s.id === "world")!;
    expect(counterOf(world, counts({ locations: 2, systems: 1, factions: 3 }))).toBe(6);
    const arcs = sectionsFor("fiction").find((s) => s.id === "arcs")!;
    expect(counterOf(arcs, counts({ arcs: 1, promises: 2 }))).toBe(3);
  });

  it("reads items and started from one key set", () => {
    expect(plannedLabel("non-fiction", counts({ thesis: 1 }))).toBe("1 item");
    expect(plannedLabel("fiction", counts({ notes: 2 }))).toBe("2 items");
    expect(cardCounters("fiction", counts({ notes: 2 }))).toEqual([]);
    expect(plannedLabel("fiction", counts({ thesis: 4 }))).toBe("Not started");
    expect(plannedLabel("fiction", undefined)).toBe("Not started");
    expect(cardCounters("fiction", counts({ characters: 3, locations: 0 }))).toEqual([
      { key: "characters", label: "characters", n: 3 },
    ]);
  });
});
