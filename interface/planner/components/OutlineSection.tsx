// The outline of a book: the tree of parts, chapters and scenes (or sections), its item dialog,
// deletion with the subtree, and the scene details panel.
import { useQuery } from "@tanstack/react-query";
import {
  BookOpen,
  ChevronDown,
  ChevronRight,
  Download,
  FileText,
  Layers,
  Pencil,
  Plus,
  Trash2,
} from "lucide-react";
import { useState } from "react";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Card } from "@/shared/ui/card";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { outlineQuery, useOutlineMutations } from "../data/queries";
import {
  buildTree,
  leafType,
  SCENE_STATUSES,
  TYPE_LABELS,
  type ItemType,
  type OutlineItem,
  type OutlineNode,
} from "../model/outline";
import { OutlineItemDialog, type ChildTarget } from "./OutlineItemDialog";
import { PlannerExportDialog } from "./PlannerExportDialog";
import { SceneDetailsPanel } from "./SceneDetailsPanel";

const ICONS: Record<string, typeof Layers> = {
  part: Layers,
  chapter: BookOpen,
  scene: FileText,
  section: FileText,
};

export function StatusBadge({ status }: { status: string | null }) {
  const found = SCENE_STATUSES.find((s) => s.value === (status ?? "idea")) ?? SCENE_STATUSES[0];
  return <Badge tone={found.tone}>{found.label}</Badge>;
}

interface DialogState {
  editing: OutlineItem | null;
  child: ChildTarget | null;
}

function Row({
  node,
  depth,
  bookType,
  selected,
  onSelect,
  onAddChild,
  onEdit,
  onDelete,
}: {
  node: OutlineNode;
  depth: number;
  bookType: string;
  selected: string | null;
  onSelect: (item: OutlineItem) => void;
  onAddChild: (target: ChildTarget) => void;
  onEdit: (item: OutlineItem) => void;
  onDelete: (item: OutlineItem) => void;
}) {
  const [open, setOpen] = useState(false);
  const [menu, setMenu] = useState(false);
  const Icon = ICONS[node.item_type] ?? FileText;
  const childTypes: ItemType[] =
    node.item_type === "part"
      ? ["chapter", "part"]
      : node.item_type === "chapter"
        ? [leafType(bookType)]
        : [];
  return (
    <li>
      <div
        className={`flex items-start gap-2 rounded-md py-1.5 pr-2 hover:bg-accent ${selected === node.id ? "bg-accent" : ""}`}
        style={{ paddingLeft: `${depth * 0.75 + 0.5}rem` }}
        data-outline-row={node.title}
      >
        <button
          type="button"
          aria-label={open ? "Collapse" : "Expand"}
          aria-expanded={open}
          disabled={node.children.length === 0}
          onClick={() => setOpen(!open)}
          className="mt-0.5 disabled:opacity-30"
        >
          {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
        </button>
        <Icon className="mt-0.5 size-4 text-muted-foreground" aria-hidden="true" />
        <div
          className={`min-w-0 flex-1 ${node.item_type === "scene" ? "cursor-pointer" : ""}`}
          onClick={() => node.item_type === "scene" && onSelect(node)}
        >
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-medium">{node.title}</span>
            <span className="text-xs text-muted-foreground">
              {TYPE_LABELS[node.item_type as ItemType] ?? node.item_type}
            </span>
            {node.item_type === "scene" && node.scene_status && (
              <StatusBadge status={node.scene_status} />
            )}
          </div>
          {node.summary && <p className="text-sm text-muted-foreground">{node.summary}</p>}
        </div>
        {childTypes.length > 0 && (
          <div className="relative">
            <Button
              size="icon"
              variant="ghost"
              title="Add child item"
              aria-label={`Add child item to ${node.title}`}
              onClick={() => setMenu(!menu)}
            >
              <Plus />
            </Button>
            {menu && (
              <div
                role="menu"
                className="absolute right-0 z-10 mt-1 w-36 rounded-md border border-border bg-background p-1 shadow"
              >
                {childTypes.map((t) => (
                  <button
                    key={t}
                    role="menuitem"
                    type="button"
                    className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-accent"
                    onClick={() => {
                      setMenu(false);
                      setOpen(true);
                      onAddChild({ parent: node, type: t });
                    }}
                  >
                    Add {TYPE_LABELS[t]}
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
        <Button
          size="icon"
          variant="ghost"
          aria-label={`Edit ${node.title}`}
          onClick={() => onEdit(node)}
        >
          <Pencil />
        </Button>
        <Button
          size="icon"
          variant="ghost"
          aria-label={`Delete ${node.title}`}
          onClick={() => onDelete(node)}
        >
          <Trash2 />
        </Button>
      </div>
      {open && node.children.length > 0 && (
        <ul>
          {node.children.map((c) => (
            <Row
              key={c.id}
              node={c}
              depth={depth + 1}
              bookType={bookType}
              selected={selected}
              onSelect={onSelect}
              onAddChild={onAddChild}
              onEdit={onEdit}
              onDelete={onDelete}
            />
          ))}
        </ul>
      )}
    </li>
  );
}

export function OutlineSection({ bookId, bookType }: { bookId: string; bookType: string }) {
  const outline = useQuery(outlineQuery(bookId));
  const { create, update, remove } = useOutlineMutations(bookId);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [toDelete, setToDelete] = useState<OutlineItem | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const items = outline.data ?? [];
  const tree = buildTree(items);
  const selected = items.find((i) => i.id === selectedId) ?? null;
  const close = () => setDialog(null);

  return (
    <section className="space-y-4">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h2 className="font-serif text-2xl font-semibold">Outline</h2>
          <p className="text-sm text-muted-foreground">
            Plan your story structure with parts, chapters, and scenes.
          </p>
        </div>
        <div className="flex gap-2">
          {items.length > 0 && (
            <Button variant="outline" onClick={() => setExportOpen(true)}>
              <Download aria-hidden="true" />
              Export
            </Button>
          )}
          <Button onClick={() => setDialog({ editing: null, child: null })}>
            <Plus aria-hidden="true" />
            New Item
          </Button>
        </div>
      </div>
      <div className="flex gap-4">
        <div className="min-w-0 flex-1">
          {outline.isPending ? (
            <p className="text-muted-foreground">Loading outline...</p>
          ) : tree.length === 0 ? (
            <Card className="space-y-3 p-8 text-center">
              <p className="text-muted-foreground">
                No outline items yet. Create your first part, chapter, or scene to get started.
              </p>
              <Button onClick={() => setDialog({ editing: null, child: null })}>
                Create First Item
              </Button>
            </Card>
          ) : (
            <ul aria-label="Outline">
              {tree.map((node) => (
                <Row
                  key={node.id}
                  node={node}
                  depth={0}
                  bookType={bookType}
                  selected={selectedId}
                  onSelect={(item) => setSelectedId(item.id)}
                  onAddChild={(child) => setDialog({ editing: null, child })}
                  onEdit={(editing) => setDialog({ editing, child: null })}
                  onDelete={setToDelete}
                />
              ))}
            </ul>
          )}
        </div>
        {selected && (
          <SceneDetailsPanel
            key={selected.id}
            bookId={bookId}
            scene={selected}
            saving={update.isPending}
            onSave={(updates) => update.mutate({ id: selected.id, updates })}
            onClose={() => setSelectedId(null)}
          />
        )}
      </div>
      {dialog && (
        <OutlineItemDialog
          open
          onOpenChange={(open) => !open && close()}
          bookId={bookId}
          bookType={bookType}
          items={items}
          editing={dialog.editing}
          child={dialog.child}
          busy={create.isPending || update.isPending}
          onCreate={(item, insertAfterId) =>
            create.mutate({ item, insertAfterId }, { onSuccess: close })
          }
          onUpdate={(id, updates) => update.mutate({ id, updates }, { onSuccess: close })}
        />
      )}
      {exportOpen && (
        <PlannerExportDialog kind="outline" bookId={bookId} open onOpenChange={setExportOpen} />
      )}
      <Dialog
        open={toDelete !== null}
        onOpenChange={(open) => !open && setToDelete(null)}
        busy={remove.isPending}
        title="Delete Outline Item"
        description="Are you sure you want to delete this outline item? All child items will also be deleted. This action cannot be undone."
      >
        <DialogFooter>
          <Button variant="outline" onClick={() => setToDelete(null)}>
            Cancel
          </Button>
          <Button
            variant="destructive"
            disabled={remove.isPending}
            onClick={() =>
              toDelete &&
              remove.mutate(toDelete.id, {
                onSuccess: () => {
                  if (
                    selectedId &&
                    (selectedId === toDelete.id || !items.some((i) => i.id === selectedId))
                  ) {
                    setSelectedId(null);
                  }
                  setToDelete(null);
                },
              })
            }
          >
            Delete
          </Button>
        </DialogFooter>
      </Dialog>
    </section>
  );
}
