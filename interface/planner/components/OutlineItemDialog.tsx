// The create / edit dialog of an outline item: type, parent, title, summary and, when creating
// under a parent that has children, the insert position.
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Field, SelectField, TextAreaField } from "@/shared/ui/field";
import type { NewOutlineItem } from "../data/plannerService";
import {
  childrenOf,
  parentCandidates,
  TYPE_LABELS,
  typeOptions,
  type ItemType,
  type OutlineItem,
} from "../model/outline";

const ROOT = "__root__";
const END = "__end__";

/** What the add-child menu fixes: the parent row and the new item's type. */
export interface ChildTarget {
  parent: OutlineItem;
  type: ItemType;
}

export function OutlineItemDialog({
  open,
  onOpenChange,
  bookId,
  bookType,
  items,
  editing,
  child,
  busy,
  onCreate,
  onUpdate,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  bookId: string;
  bookType: string;
  items: readonly OutlineItem[];
  editing: OutlineItem | null;
  child: ChildTarget | null;
  busy: boolean;
  onCreate: (item: NewOutlineItem, insertAfterId: string | undefined) => void;
  onUpdate: (id: string, updates: Partial<OutlineItem>) => void;
}) {
  const [type, setType] = useState<string>(editing?.item_type ?? child?.type ?? "chapter");
  const [parent, setParent] = useState<string>(editing?.parent_id ?? child?.parent.id ?? ROOT);
  const [title, setTitle] = useState(editing?.title ?? "");
  const [summary, setSummary] = useState(editing?.summary ?? "");
  const [position, setPosition] = useState(END);
  const [error, setError] = useState<string | undefined>();

  const candidates = parentCandidates(items, type, editing?.id);
  const parentId = child ? child.parent.id : parent === ROOT ? null : parent;
  const siblings = parentId ? childrenOf(items, parentId) : [];

  const handleSubmit = (event: React.FormEvent) => {
    event.preventDefault();
    if (title.trim() === "") {
      setError("Title is required");
      return;
    }
    const text = summary.trim() === "" ? null : summary;
    if (editing) {
      onUpdate(editing.id, { title: title.trim(), summary: text, parent_id: parentId });
      return;
    }
    const after =
      position === "__first__" || siblings.some((s) => s.id === position) ? position : undefined;
    onCreate(
      {
        book_id: bookId,
        item_type: child ? child.type : type,
        title: title.trim(),
        summary: text,
        parent_id: parentId,
      },
      after,
    );
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      busy={busy}
      title={editing ? "Edit Outline Item" : "Create Outline Item"}
      description={editing ? "Update your outline item" : "Add a new item to your outline"}
    >
      <form className="space-y-4" onSubmit={handleSubmit} noValidate>
        <SelectField
          id="outline-type"
          label="Type *"
          value={child ? child.type : type}
          disabled={Boolean(editing) || Boolean(child)}
          onChange={(e) => {
            setType(e.target.value);
            setParent(ROOT);
          }}
        >
          {typeOptions(bookType).map((t) => (
            <option key={t} value={t}>
              {TYPE_LABELS[t]}
            </option>
          ))}
        </SelectField>
        {!child && candidates.length > 0 && (
          <SelectField
            id="outline-parent"
            label="Parent"
            value={parent}
            onChange={(e) => setParent(e.target.value)}
          >
            <option value={ROOT}>None (root level)</option>
            {candidates.map((c) => (
              <option key={c.id} value={c.id}>
                {c.title}
              </option>
            ))}
          </SelectField>
        )}
        <Field
          id="outline-title"
          label="Title *"
          placeholder="Outline item title"
          value={title}
          error={error}
          maxLength={500}
          onChange={(e) => setTitle(e.target.value)}
        />
        <TextAreaField
          id="outline-summary"
          label="Summary"
          placeholder="Brief summary of this item..."
          rows={4}
          value={summary}
          onChange={(e) => setSummary(e.target.value)}
        />
        {!editing && parentId && siblings.length > 0 && (
          <SelectField
            id="outline-position"
            label="Insert Position"
            value={position}
            onChange={(e) => setPosition(e.target.value)}
          >
            <option value="__first__">At the beginning</option>
            {siblings.map((s) => (
              <option key={s.id} value={s.id}>
                After: {s.title}
              </option>
            ))}
            <option value={END}>At the end</option>
          </SelectField>
        )}
        <DialogFooter>
          <Button
            type="button"
            variant="outline"
            onClick={() => onOpenChange(false)}
            disabled={busy}
          >
            Cancel
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? "Saving..." : editing ? "Update" : "Create"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}
