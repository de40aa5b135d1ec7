// The notes of a book: search, category filter, pinning, tags and a link to an outline item.
import { useQuery } from "@tanstack/react-query";
import { Pencil, Pin, PinOff, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Card } from "@/shared/ui/card";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Field, Select, SelectField, TextAreaField, TextField } from "@/shared/ui/field";
import { notesQuery, outlineQuery, useNoteMutations } from "../data/queries";
import { filterNotes, NOTE_CATEGORIES, parseTags, type BookNote } from "../model/notes";

const NONE = "__none__";

export function NoteDialog({
  bookId,
  note,
  onClose,
  title: dialogTitle,
}: {
  bookId: string;
  /** The note to edit; null creates one. */
  note: BookNote | null;
  onClose: () => void;
  title?: string;
}) {
  const outline = useQuery(outlineQuery(bookId));
  const { save } = useNoteMutations(bookId);
  const [title, setTitle] = useState(note?.title ?? "");
  const [category, setCategory] = useState(note?.category ?? NONE);
  const [body, setBody] = useState(note?.body ?? "");
  const [tags, setTags] = useState((note?.tags ?? []).join(", "));
  const [pinned, setPinned] = useState(note?.pinned ?? false);
  const [link, setLink] = useState(note?.outline_item_id ?? NONE);
  const [error, setError] = useState<string | undefined>();

  const handleSubmit = (event: React.FormEvent) => {
    event.preventDefault();
    if (title.trim() === "") {
      setError("Title is required");
      return;
    }
    // On failure the dialog stays open with everything typed.
    save.mutate(
      {
        id: note?.id,
        note: {
          title: title.trim(),
          category: category === NONE ? null : category,
          body: body.trim() === "" ? null : body,
          tags: parseTags(tags),
          pinned,
          outline_item_id: link === NONE ? null : link,
        },
      },
      { onSuccess: onClose },
    );
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      busy={save.isPending}
      title={dialogTitle ?? (note ? "Edit Note" : "New Note")}
      description="Notes keep the ideas and research of this book."
    >
      <form className="space-y-4" onSubmit={handleSubmit} noValidate>
        <Field
          id="note-title"
          label="Title *"
          value={title}
          error={error}
          maxLength={500}
          onChange={(e) => setTitle(e.target.value)}
        />
        <SelectField
          id="note-category"
          label="Category"
          value={category}
          onChange={(e) => setCategory(e.target.value)}
        >
          <option value={NONE}>None</option>
          {NOTE_CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </SelectField>
        <TextAreaField
          id="note-body"
          label="Note"
          rows={5}
          value={body}
          onChange={(e) => setBody(e.target.value)}
        />
        <Field
          id="note-tags"
          label="Tags"
          hint="Separate tags with commas"
          value={tags}
          onChange={(e) => setTags(e.target.value)}
        />
        <SelectField
          id="note-link"
          label="Linked outline item"
          value={link}
          onChange={(e) => setLink(e.target.value)}
        >
          <option value={NONE}>None</option>
          {(outline.data ?? []).map((item) => (
            <option key={item.id} value={item.id}>
              {item.title}
            </option>
          ))}
        </SelectField>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={pinned} onChange={(e) => setPinned(e.target.checked)} />
          Pinned
        </label>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={onClose} disabled={save.isPending}>
            Cancel
          </Button>
          <Button type="submit" disabled={save.isPending}>
            {save.isPending ? "Saving..." : "Save"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}

export function NotesSection({ bookId }: { bookId: string }) {
  const notes = useQuery(notesQuery(bookId));
  const outline = useQuery(outlineQuery(bookId));
  const { pin, remove } = useNoteMutations(bookId);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("all");
  const [editing, setEditing] = useState<BookNote | null | undefined>(undefined);
  const [toDelete, setToDelete] = useState<BookNote | null>(null);
  const shown = filterNotes(notes.data ?? [], search, category);
  const titleOf = (id: string | null) => (outline.data ?? []).find((i) => i.id === id)?.title;

  return (
    <section className="space-y-4">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h2 className="font-serif text-2xl font-semibold">Notes</h2>
          <p className="text-sm text-muted-foreground">Jot down general ideas and thoughts.</p>
        </div>
        <Button onClick={() => setEditing(null)}>
          <Plus aria-hidden="true" />
          New Note
        </Button>
      </div>
      <div className="flex flex-wrap gap-2">
        <TextField
          aria-label="Search notes"
          placeholder="Search notes..."
          className="max-w-xs"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <Select
          aria-label="Category"
          className="max-w-xs"
          value={category}
          onChange={(e) => setCategory(e.target.value)}
        >
          <option value="all">All categories</option>
          {NOTE_CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </Select>
      </div>
      {notes.isPending ? (
        <p className="text-muted-foreground">Loading notes...</p>
      ) : shown.length === 0 ? (
        <p className="text-muted-foreground">
          {(notes.data ?? []).length === 0 ? "No notes yet." : "No notes match your search."}
        </p>
      ) : (
        <ul className="grid gap-3 md:grid-cols-2" aria-label="Notes">
          {shown.map((note) => (
            <li key={note.id}>
              <Card className="space-y-2 p-4" data-note={note.title}>
                <div className="flex items-start justify-between gap-2">
                  <h3 className="font-semibold">{note.title}</h3>
                  <div className="flex">
                    <Button
                      size="icon"
                      variant="ghost"
                      aria-label={note.pinned ? `Unpin ${note.title}` : `Pin ${note.title}`}
                      onClick={() => pin.mutate({ id: note.id, pinned: !note.pinned })}
                    >
                      {note.pinned ? <PinOff /> : <Pin />}
                    </Button>
                    <Button
                      size="icon"
                      variant="ghost"
                      aria-label={`Edit ${note.title}`}
                      onClick={() => setEditing(note)}
                    >
                      <Pencil />
                    </Button>
                    <Button
                      size="icon"
                      variant="ghost"
                      aria-label={`Delete ${note.title}`}
                      onClick={() => setToDelete(note)}
                    >
                      <Trash2 />
                    </Button>
                  </div>
                </div>
                <div className="flex flex-wrap gap-1">
                  {note.pinned && <Badge tone="amber">Pinned</Badge>}
                  {note.category && <Badge tone="blue">{note.category}</Badge>}
                  {(note.tags ?? []).map((t) => (
                    <Badge key={t}>#{t}</Badge>
                  ))}
                </div>
                {note.body && <p className="whitespace-pre-wrap text-sm">{note.body}</p>}
                {note.outline_item_id && titleOf(note.outline_item_id) && (
                  <p className="text-xs text-muted-foreground">
                    Linked to: {titleOf(note.outline_item_id)}
                  </p>
                )}
              </Card>
            </li>
          ))}
        </ul>
      )}
      {editing !== undefined && (
        <NoteDialog bookId={bookId} note={editing} onClose={() => setEditing(undefined)} />
      )}
      <Dialog
        open={toDelete !== null}
        onOpenChange={(open) => !open && setToDelete(null)}
        busy={remove.isPending}
        title="Delete Note"
        description="Are you sure you want to delete this note? This action cannot be undone."
      >
        <DialogFooter>
          <Button variant="outline" onClick={() => setToDelete(null)}>
            Cancel
          </Button>
          <Button
            variant="destructive"
            onClick={() =>
              toDelete && remove.mutate(toDelete.id, { onSuccess: () => setToDelete(null) })
            }
          >
            Delete
          </Button>
        </DialogFooter>
      </Dialog>
    </section>
  );
}
