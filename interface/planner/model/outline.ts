// Outline items: types, statuses, the tree, and which items may hold which.
export type ItemType = "part" | "chapter" | "scene" | "section";

export interface OutlineItem {
  id: string;
  book_id: string;
  item_type: ItemType | string;
  title: string;
  summary: string | null;
  parent_id: string | null;
  order_index: number;
  editor_node_id: string | null;
  scene_status: string | null;
  pov_character_id: string | null;
  location_id: string | null;
  scene_goal: string | null;
  scene_conflict: string | null;
  scene_outcome: string | null;
  emotional_shift_from: string | null;
  emotional_shift_to: string | null;
  created_at: string;
  updated_at: string;
}

export type OutlineNode = OutlineItem & { children: OutlineNode[] };

export const TYPE_LABELS: Record<ItemType, string> = {
  part: "Part",
  chapter: "Chapter",
  scene: "Scene",
  section: "Section",
};

export const SCENE_STATUSES = [
  { value: "idea", label: "Idea", tone: "muted" },
  { value: "outlined", label: "Outlined", tone: "blue" },
  { value: "drafting", label: "Drafting", tone: "amber" },
  { value: "revised", label: "Revised", tone: "amber" },
  { value: "final", label: "Final", tone: "green" },
] as const;

/** The leaf type of a book: scenes in fiction, sections in non-fiction. */
export const leafType = (bookType: string | null | undefined): ItemType =>
  bookType === "non-fiction" ? "section" : "scene";

export function typeOptions(bookType: string | null | undefined): ItemType[] {
  return ["part", "chapter", leafType(bookType)];
}

/**
 * The forest of a flat list: each item under its parent when the parent is in the list, else at
 * root; every level by order_index (equal values keep load order).
 */
export function buildTree(items: readonly OutlineItem[]): OutlineNode[] {
  const nodes = new Map<string, OutlineNode>();
  for (const item of items) nodes.set(item.id, { ...item, children: [] });
  const roots: OutlineNode[] = [];
  for (const item of items) {
    const node = nodes.get(item.id)!;
    const parent = item.parent_id ? nodes.get(item.parent_id) : undefined;
    if (parent && parent !== node) parent.children.push(node);
    else roots.push(node);
  }
  const sort = (list: OutlineNode[]) => {
    list.sort((a, b) => a.order_index - b.order_index);
    for (const node of list) sort(node.children);
  };
  sort(roots);
  return roots;
}

/** The ids of an item's descendants (not the item). */
export function descendantsOf(items: readonly OutlineItem[], id: string): Set<string> {
  const out = new Set<string>();
  const queue = [id];
  while (queue.length > 0) {
    const current = queue.shift()!;
    for (const item of items) {
      if (item.parent_id === current && !out.has(item.id)) {
        out.add(item.id);
        queue.push(item.id);
      }
    }
  }
  return out;
}

/**
 * The items an item of `type` may sit under: parts under parts, chapters under parts, scenes and
 * sections under chapters; never the item itself nor one of its descendants.
 */
export function parentCandidates(
  items: readonly OutlineItem[],
  type: string,
  editedId?: string,
): OutlineItem[] {
  const wanted = type === "part" || type === "chapter" ? "part" : "chapter";
  const excluded = editedId ? descendantsOf(items, editedId) : new Set<string>();
  if (editedId) excluded.add(editedId);
  return items.filter((item) => item.item_type === wanted && !excluded.has(item.id));
}

/** The children of a parent (null: root level), in order. */
export function childrenOf(items: readonly OutlineItem[], parentId: string | null): OutlineItem[] {
  return items
    .filter((item) => (item.parent_id ?? null) === parentId)
    .sort((a, b) => a.order_index - b.order_index);
}
