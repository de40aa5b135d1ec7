// The review's categories in their fixed order, and the grouping of suggestions by them.

export interface CategoryInfo {
  key: string;
  label: string;
  /** Light with dark text, dark with light text in the dark theme. */
  badge: string;
}

const NEUTRAL = "bg-muted text-foreground dark:bg-muted dark:text-foreground";

export const CATEGORIES: readonly CategoryInfo[] = [
  {
    key: "grammar",
    label: "Grammar & Mechanics",
    badge: "bg-red-100 text-red-900 dark:bg-red-950 dark:text-red-100",
  },
  {
    key: "continuity",
    label: "Continuity",
    badge: "bg-orange-100 text-orange-900 dark:bg-orange-950 dark:text-orange-100",
  },
  {
    key: "clarity",
    label: "Clarity",
    badge: "bg-yellow-100 text-yellow-900 dark:bg-yellow-950 dark:text-yellow-100",
  },
  {
    key: "pacing",
    label: "Pacing",
    badge: "bg-green-100 text-green-900 dark:bg-green-950 dark:text-green-100",
  },
  {
    key: "style",
    label: "Style & Voice",
    badge: "bg-blue-100 text-blue-900 dark:bg-blue-950 dark:text-blue-100",
  },
  {
    key: "consistency",
    label: "Consistency",
    badge: "bg-purple-100 text-purple-900 dark:bg-purple-950 dark:text-purple-100",
  },
  {
    key: "dialogue",
    label: "Dialogue",
    badge: "bg-pink-100 text-pink-900 dark:bg-pink-950 dark:text-pink-100",
  },
];

const BY_KEY = new Map(CATEGORIES.map((c) => [c.key, c]));

/** A missing category is shown and grouped as "style". */
export function categoryKey(type: string | null | undefined): string {
  return type ? type : "style";
}

export function categoryInfo(key: string): CategoryInfo {
  return BY_KEY.get(key) ?? { key, label: key, badge: NEUTRAL };
}

export interface Group<T> {
  category: CategoryInfo;
  items: T[];
}

/**
 * The suggestions by category: the known categories in their fixed order, then other keys in
 * the order they first appear. Within a group the list order is kept.
 */
export function groupSuggestions<T extends { suggestion_type: string | null }>(
  suggestions: readonly T[],
): Group<T>[] {
  const groups = new Map<string, T[]>();
  for (const s of suggestions) {
    const key = categoryKey(s.suggestion_type);
    const list = groups.get(key);
    if (list) list.push(s);
    else groups.set(key, [s]);
  }
  const known = CATEGORIES.filter((c) => groups.has(c.key)).map((c) => ({
    category: c,
    items: groups.get(c.key)!,
  }));
  const others = [...groups.keys()]
    .filter((k) => !BY_KEY.has(k))
    .map((k) => ({ category: categoryInfo(k), items: groups.get(k)! }));
  return [...known, ...others];
}

/** Groups start open when there are at most 3 of them, and closed when there are more. */
export function groupsStartOpen(groupCount: number): boolean {
  return groupCount <= 3;
}
