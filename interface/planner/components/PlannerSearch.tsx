// The planner search: a dialog that finds planner items in the open book or across all the
// books the user plans, and opens the section holding the chosen one. Cmd/Ctrl+K toggles it
// anywhere in the planner; the search bar opens it.
import { useQuery } from "@tanstack/react-query";
import { Search } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { Dialog } from "@/shared/ui/dialog";
import { TextField } from "@/shared/ui/field";
import { searchQuery } from "../data/queries";
import {
  MIN_SEARCH_LENGTH,
  resultAddress,
  SEARCH_TABLES,
  type SearchResult,
} from "../model/search";

const TYPING_DELAY_MS = 250;

export interface SearchBook {
  id: string;
  title: string;
}

/** The search bar that opens the dialog. */
export function SearchBar({ onOpen }: { onOpen: () => void }) {
  return (
    <button
      type="button"
      onClick={onOpen}
      className="flex h-10 w-full items-center gap-2 rounded-md border border-input bg-background px-3 text-left text-sm text-muted-foreground hover:bg-accent"
    >
      <Search className="size-4" aria-hidden="true" />
      Search Plotloom... (Cmd/Ctrl+K)
    </button>
  );
}

export function PlannerSearchDialog({
  open,
  onOpenChange,
  books,
  openBook,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The books searched: the open book alone, or every book the user plans. */
  books: readonly SearchBook[];
  openBook?: SearchBook;
}) {
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [query, setQuery] = useState("");
  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim()), TYPING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  const searched = openBook ? [openBook] : books;
  const results = useQuery({ ...searchQuery(searched, query), enabled: open });
  const close = (next: boolean) => {
    if (!next) {
      setText("");
      setQuery("");
    }
    onOpenChange(next);
  };
  const choose = (result: SearchResult) => {
    close(false);
    void navigate(resultAddress(result, openBook?.id));
  };
  const found = results.data ?? [];
  const short = text.trim().length < MIN_SEARCH_LENGTH;

  return (
    <Dialog
      open={open}
      onOpenChange={close}
      title="Search Plotloom"
      description={
        openBook
          ? "Search across all planner items in this book (characters, locations, arcs, timeline, notes, and more)"
          : "Search across all your planner items across all books (characters, locations, arcs, timeline, notes, and more)"
      }
      className="max-w-2xl"
    >
      <TextField
        autoFocus
        aria-label="Search Plotloom"
        placeholder="Search... (Cmd/Ctrl+K)"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="max-h-96 space-y-3 overflow-y-auto text-sm" aria-live="polite">
        {short ? (
          <p className="text-muted-foreground">Type at least 2 characters to search</p>
        ) : results.isFetching || query !== text.trim() ? (
          <p className="text-muted-foreground">Searching...</p>
        ) : found.length === 0 ? (
          <p className="text-muted-foreground">No results found for &quot;{text.trim()}&quot;</p>
        ) : (
          SEARCH_TABLES.map((spec) => {
            const group = found.filter((r) => r.type === spec.type);
            if (group.length === 0) return null;
            return (
              <section key={spec.type} aria-label={spec.group}>
                <h4 className="text-xs font-semibold text-muted-foreground">
                  {spec.group} ({group.length})
                </h4>
                <ul>
                  {group.map((r) => (
                    <li key={r.id}>
                      <button
                        type="button"
                        className="block w-full rounded px-2 py-1 text-left hover:bg-accent"
                        onClick={() => choose(r)}
                      >
                        <span className="font-medium">{r.title}</span>
                        <span className="block text-xs text-muted-foreground">
                          {[r.subtitle, r.bookTitle].filter(Boolean).join(" · ")}
                        </span>
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            );
          })
        )}
      </div>
      <p className="flex justify-between text-xs text-muted-foreground">
        <span>Press Esc to close</span>
        <span>Cmd/Ctrl+K to toggle</span>
      </p>
    </Dialog>
  );
}
