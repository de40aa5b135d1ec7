// The Writing Companion's view of a book's plan: a search over its notes and outline items, and
// its notes (pinned first, then newest) with a quick add.
import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Field, TextAreaField, TextField } from "@/shared/ui/field";
import { companionNotesQuery, companionOutlineQuery, useQuickAddNote } from "../../data/companion";

const SEARCH_DELAY_MS = 300;
const TYPE_LABELS: Record<string, string> = {
  part: "Part",
  chapter: "Chapter",
  scene: "Scene",
  section: "Section",
};

function QuickAddNote({ bookId, onClose }: { bookId: string; onClose: () => void }) {
  const add = useQuickAddNote(bookId);
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [error, setError] = useState<string | undefined>();
  const handleSubmit = (event: React.FormEvent) => {
    event.preventDefault();
    if (title.trim() === "") {
      setError("Title is required");
      return;
    }
    // On failure the dialog stays open with what was typed.
    add.mutate(
      { title: title.trim(), body: body.trim() === "" ? null : body },
      { onSuccess: onClose },
    );
  };
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      busy={add.isPending}
      title="Quick Add Note"
      description="Capture a note while you write. You can add more details in Plotloom later."
    >
      <form className="space-y-4" onSubmit={handleSubmit} noValidate>
        <Field
          id="quick-note-title"
          label="Title *"
          value={title}
          error={error}
          maxLength={500}
          onChange={(e) => setTitle(e.target.value)}
        />
        <TextAreaField
          id="quick-note-body"
          label="Note"
          rows={4}
          value={body}
          onChange={(e) => setBody(e.target.value)}
        />
        <DialogFooter>
          <Button type="button" variant="outline" onClick={onClose} disabled={add.isPending}>
            Cancel
          </Button>
          <Button type="submit" disabled={add.isPending}>
            {add.isPending ? "Saving..." : "Save"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}

export function CompanionPlan({ bookId }: { bookId: string }) {
  const navigate = useNavigate();
  const notes = useQuery(companionNotesQuery(bookId));
  const outline = useQuery(companionOutlineQuery(bookId));
  const [text, setText] = useState("");
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState(true);
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim().toLowerCase()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const planner = (section: string) => `/app/planner?bookId=${bookId}&section=${section}`;
  const searching = query.length >= 2;
  const matches = (...fields: (string | null | undefined)[]) =>
    fields.some((f) => (f ?? "").toLowerCase().includes(query));
  const noteHits = searching
    ? (notes.data ?? []).filter((n) => matches(n.title, n.body, ...(n.tags ?? [])))
    : [];
  const itemHits = searching ? (outline.data ?? []).filter((i) => matches(i.title, i.summary)) : [];
  const choose = (section: string) => {
    setText("");
    setQuery("");
    void navigate(planner(section));
  };
  const all = notes.data ?? [];
  const shown = all.slice(0, 5);

  return (
    <div className="space-y-4">
      <div>
        <TextField
          aria-label="Search Plotloom"
          placeholder="Search Plotloom..."
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        {searching && (
          <div
            className="mt-1 space-y-2 rounded-md border border-border p-2 text-sm"
            role="listbox"
          >
            {notes.isPending || outline.isPending ? (
              <p className="text-muted-foreground">Searching...</p>
            ) : noteHits.length + itemHits.length === 0 ? (
              <p className="text-muted-foreground">No results found</p>
            ) : (
              [["Notes", "notes", noteHits] as const, ["Scenes", "outline", itemHits] as const].map(
                ([label, section, hits]) =>
                  hits.length > 0 && (
                    <div key={label}>
                      <h4 className="text-xs font-semibold text-muted-foreground">{label}</h4>
                      {hits.map((hit) => (
                        <button
                          key={hit.id}
                          type="button"
                          role="option"
                          aria-selected={false}
                          className="block w-full truncate text-left hover:underline"
                          onClick={() => choose(section)}
                        >
                          {hit.title}
                          {"item_type" in hit && (
                            <span className="text-xs text-muted-foreground">
                              {" "}
                              {TYPE_LABELS[hit.item_type] ?? hit.item_type}
                            </span>
                          )}
                        </button>
                      ))}
                    </div>
                  ),
              )
            )}
          </div>
        )}
      </div>
      <section className="rounded-md border border-border">
        <div className="flex items-center justify-between gap-2 p-2">
          <button
            type="button"
            className="flex items-center gap-1 font-medium"
            aria-expanded={open}
            onClick={() => setOpen(!open)}
          >
            {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
            Notes <span className="text-muted-foreground">({all.length})</span>
          </button>
          <Button
            size="icon"
            variant="ghost"
            aria-label="Quick Add Note"
            onClick={() => setAdding(true)}
          >
            <Plus />
          </Button>
        </div>
        {open && (
          <div className="space-y-2 px-3 pb-3 text-sm">
            {notes.isPending ? (
              <p className="text-muted-foreground">Loading...</p>
            ) : all.length === 0 ? (
              <div className="space-y-2">
                <p className="text-muted-foreground">No notes yet.</p>
                <Button size="sm" variant="outline" onClick={() => setAdding(true)}>
                  Add Note
                </Button>
              </div>
            ) : (
              <>
                <ul className="space-y-2" aria-label="Companion notes">
                  {shown.map((n) => (
                    <li key={n.id}>
                      <p className="font-medium">
                        {n.pinned && <span aria-label="Pinned">📌 </span>}
                        {n.title}
                      </p>
                      {n.body && <p className="line-clamp-2 text-muted-foreground">{n.body}</p>}
                    </li>
                  ))}
                </ul>
                {all.length > shown.length && (
                  <Button
                    size="sm"
                    variant="link"
                    className="px-0"
                    onClick={() => void navigate(planner("notes"))}
                  >
                    View all {all.length} notes
                  </Button>
                )}
              </>
            )}
          </div>
        )}
      </section>
      {adding && <QuickAddNote bookId={bookId} onClose={() => setAdding(false)} />}
    </div>
  );
}
