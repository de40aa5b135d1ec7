// The planner's sections by book type, their counters, and what counts as planned.
import { PLANNER_COUNT_KEYS, type PlannerCounts } from "@/manuscript";

export type CountKey = keyof PlannerCounts;

export interface SectionDef {
  id: string;
  label: string;
  /** The counts added up for the section's counter; none for the overview. */
  counter: readonly CountKey[];
  /** What the narrow window's tile says about the section. */
  description: string;
}

const FICTION: readonly SectionDef[] = [
  { id: "overview", label: "Overview", counter: [], description: "" },
  {
    id: "outline",
    label: "Outline",
    counter: ["outline"],
    description: "Manage your plot points and scenes",
  },
  {
    id: "characters",
    label: "Characters",
    counter: ["characters"],
    description: "Develop your cast and their relationships",
  },
  {
    id: "arcs",
    label: "Plot Arcs",
    counter: ["arcs", "promises"],
    description: "Track character development and subplots",
  },
  {
    id: "world",
    label: "World",
    counter: ["locations", "systems", "factions"],
    description: "Build your setting, locations, and lore",
  },
  {
    id: "timeline",
    label: "Timeline",
    counter: ["timeline"],
    description: "Organize events chronologically",
  },
  {
    id: "notes",
    label: "Notes",
    counter: ["notes"],
    description: "Jot down general ideas and thoughts",
  },
];

const NON_FICTION: readonly SectionDef[] = [
  { id: "overview", label: "Overview", counter: [], description: "" },
  {
    id: "thesis",
    label: "Thesis Builder",
    counter: ["thesis"],
    description: "Define your core argument and goals",
  },
  {
    id: "arguments",
    label: "Argument Map",
    counter: ["arguments"],
    description: "Structure your supporting points",
  },
  {
    id: "chapters",
    label: "Chapter Planner",
    counter: ["chapters"],
    description: "Outline your chapter content",
  },
  {
    id: "research",
    label: "Research Sources",
    counter: ["research"],
    description: "Manage bibliography and citations",
  },
  {
    id: "research-matrix",
    label: "Research Matrix",
    counter: ["claims"],
    description: "Connect evidence to arguments",
  },
  {
    id: "concepts",
    label: "Key Concepts",
    counter: ["concepts"],
    description: "Define important terms and ideas",
  },
  {
    id: "case-studies",
    label: "Case Studies",
    counter: ["caseStudies"],
    description: "Manage examples and real-world data",
  },
  {
    id: "milestones",
    label: "Milestones",
    counter: ["milestones"],
    description: "Track your writing progress",
  },
  {
    id: "notes",
    label: "Notes",
    counter: ["notes"],
    description: "General notes and research scraps",
  },
];

export const isNonFiction = (bookType: string | null | undefined) => bookType === "non-fiction";

export function sectionsFor(bookType: string | null | undefined): readonly SectionDef[] {
  return isNonFiction(bookType) ? NON_FICTION : FICTION;
}

/** The section to show for an address: a section of the book's type, else "overview". */
export function resolveSection(bookType: string | null | undefined, requested: string | null) {
  return sectionsFor(bookType).some((s) => s.id === requested) ? (requested as string) : "overview";
}

export function counterOf(section: SectionDef, counts: PlannerCounts | null | undefined): number {
  return section.counter.reduce((sum, key) => sum + (counts?.[key] ?? 0), 0);
}

export const ZERO_COUNTS: PlannerCounts = Object.fromEntries(
  PLANNER_COUNT_KEYS.map((key) => [key, 0]),
) as PlannerCounts;

/**
 * The counts that make a book's plan: one key set for the card's total and for "started", so a
 * plan that is started never reads "Not started". Root chapters are outline items already.
 */
export function planKeys(bookType: string | null | undefined): readonly CountKey[] {
  const shared: CountKey[] = ["outline", "timeline", "notes"];
  return isNonFiction(bookType)
    ? [
        ...shared,
        "research",
        "concepts",
        "topics",
        "thesis",
        "arguments",
        "claims",
        "caseStudies",
        "milestones",
      ]
    : [...shared, "characters", "arcs", "locations", "systems", "factions", "promises"];
}

export function plannedItems(
  bookType: string | null | undefined,
  counts: PlannerCounts | null | undefined,
) {
  return planKeys(bookType).reduce((sum, key) => sum + (counts?.[key] ?? 0), 0);
}

/** "{n} items" or "Not started". */
export function plannedLabel(
  bookType: string | null | undefined,
  counts: PlannerCounts | null | undefined,
) {
  const n = plannedItems(bookType, counts);
  return n > 0 ? `${n} item${n === 1 ? "" : "s"}` : "Not started";
}

/** The counters with icons of a book card: each only when positive. */
export function cardCounters(
  bookType: string | null | undefined,
  counts: PlannerCounts | null | undefined,
) {
  const keys: [CountKey, string][] = isNonFiction(bookType)
    ? [
        ["research", "sources"],
        ["concepts", "concepts"],
        ["topics", "topics"],
      ]
    : [
        ["characters", "characters"],
        ["arcs", "arcs"],
        ["locations", "locations"],
      ];
  return keys.map(([key, label]) => ({ key, label, n: counts?.[key] ?? 0 })).filter((c) => c.n > 0);
}
