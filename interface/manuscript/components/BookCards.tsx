import { Eye, PenLine, Trash2 } from "lucide-react";
import type { KeyboardEvent, MouseEvent } from "react";
import { StatusBadge } from "./StatusBadge";
import { Button } from "@/shared/ui/button";
import { progressPercent, wordsLabel } from "../model/tree";
import type { Book, BookWithCollaborators, SharedBook } from "../model/types";
import { Card } from "@/shared/ui/card";
import { ProgressBar } from "@/shared/ui/progress";

function Progress({ book }: { book: Book }) {
  return (
    <div className="space-y-1.5">
      <div className="flex justify-between text-sm">
        <span className="text-muted-foreground">Progress</span>
        <span>{wordsLabel(book.current_word_count ?? 0, book.target_word_count ?? 0)}</span>
      </div>
      <ProgressBar
        label={`${book.title} progress`}
        percent={progressPercent(book.current_word_count ?? 0, book.target_word_count ?? 0)}
      />
    </div>
  );
}

export function BookCard({
  book,
  onOpen,
  onDelete,
}: {
  book: BookWithCollaborators;
  onOpen: () => void;
  onDelete: () => void;
}) {
  const collaborators = book.book_collaborators?.length ?? 0;
  const handleKey = (event: KeyboardEvent) => {
    if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      onOpen();
    }
  };
  const handleDelete = (event: MouseEvent) => {
    event.stopPropagation();
    onDelete();
  };
  return (
    <Card
      role="link"
      tabIndex={0}
      aria-label={book.title}
      data-testid="book-card"
      className="cursor-pointer space-y-3 transition-shadow hover:shadow-md"
      onClick={onOpen}
      onKeyDown={handleKey}
    >
      <div className="flex items-start justify-between gap-2">
        <h3 className="min-w-0 truncate font-serif text-lg font-semibold">{book.title}</h3>
        <div className="flex shrink-0 items-center gap-1">
          <StatusBadge status={book.status} />
          <Button
            variant="ghost"
            size="icon"
            aria-label={`Delete ${book.title}`}
            onClick={handleDelete}
          >
            <Trash2 aria-hidden="true" />
          </Button>
        </div>
      </div>
      {book.author && <p className="text-sm text-muted-foreground">by {book.author}</p>}
      {collaborators > 1 && (
        <p className="text-sm text-muted-foreground">{collaborators} collaborators</p>
      )}
      <Progress book={book} />
    </Card>
  );
}

export function SharedBookCard({ book, onOpen }: { book: SharedBook; onOpen: () => void }) {
  const viewer = book.role === "viewer";
  return (
    <Card data-testid="shared-book-card" className="space-y-3">
      <div className="flex items-start justify-between gap-2">
        <h3 className="min-w-0 truncate font-serif text-lg font-semibold">{book.title}</h3>
        <span className="inline-flex shrink-0 items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-xs font-medium">
          {viewer ? (
            <Eye className="size-3" aria-hidden="true" />
          ) : (
            <PenLine className="size-3" aria-hidden="true" />
          )}
          {viewer ? "Viewer" : "Editor"}
        </span>
      </div>
      {book.author && <p className="text-sm text-muted-foreground">by {book.author}</p>}
      <p className="text-sm text-muted-foreground">Shared by {book.owner_name}</p>
      <Progress book={book} />
      <Button className="w-full" onClick={onOpen}>
        {viewer ? "Read Book" : "Open Editor"}
      </Button>
    </Card>
  );
}
