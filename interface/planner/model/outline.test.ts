import { describe, expect, it } from "vitest";
import { buildTree, childrenOf, parentCandidates, type OutlineItem } from "./outline";

let next = 0;
function item(
  values: Partial<OutlineItem> & Pick<OutlineItem, "item_type" | "title">,
): OutlineItem {
  next += 1;
  return {
    id: `id-${values.title}`,
    book_id: "book",
    summary: null,
    parent_id: null,
    order_index: 0,
    editor_node_id: null,
    scene_status: null,
    pov_character_id: null,
    location_id: null,
    scene_goal: null,
    scene_conflict: null,
    scene_outcome: null,
    emotional_shift_from: null,
    emotional_shift_to: null,
    created_at: `2026-01-01T00:00:${String(next).padStart(2, "0")}Z`,
    updated_at: "",
    ...values,
  };
}

const part = item({ item_type: "part", title: "P" });
const inner = item({ item_type: "part", title: "Inner", parent_id: "id-P" });
const deepest = item({ item_type: "part", title: "Deepest", parent_id: "id-Inner" });
const other = item({ item_type: "part", title: "Other", order_index: 1 });
const chapter = item({ item_type: "chapter", title: "C", parent_id: "id-P", order_index: 1 });
const scenes = [
  item({ item_type: "scene", title: "S2", parent_id: "id-C", order_index: 1 }),
  item({ item_type: "scene", title: "S1", parent_id: "id-C", order_index: 0 }),
];
const orphan = item({ item_type: "scene", title: "Orphan", parent_id: "id-gone", order_index: 2 });
const items = [part, inner, deepest, other, chapter, ...scenes, orphan];

describe("outline tree", () => {
  it("nests by parent, orders every level, and shows orphans at root", () => {
    const tree = buildTree(items);
    expect(tree.map((n) => n.title)).toEqual(["P", "Other", "Orphan"]);
    const c = tree[0]!.children.find((n) => n.title === "C")!;
    expect(c.children.map((n) => n.title)).toEqual(["S1", "S2"]);
    expect(childrenOf(items, "id-C").map((i) => i.title)).toEqual(["S1", "S2"]);
  });

  it("offers as parent neither the item nor its descendants", () => {
    expect(parentCandidates(items, "part", part.id).map((i) => i.title)).toEqual(["Other"]);
    expect(parentCandidates(items, "part", inner.id).map((i) => i.title)).toEqual(["P", "Other"]);
    expect(parentCandidates(items, "chapter").map((i) => i.title)).toEqual([
      "P",
      "Inner",
      "Deepest",
      "Other",
    ]);
    expect(parentCandidates(items, "scene").map((i) => i.title)).toEqual(["C"]);
  });
});
