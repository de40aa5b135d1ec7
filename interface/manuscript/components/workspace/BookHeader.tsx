// The editor's header: back, the book's title (the owner edits it in place), its totals and the
// book-level buttons each role may use; in focus mode only back, title and the focus button.
import { BookOpen, Eye, EyeOff, Map as MapIcon, Settings } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { Header } from "@/core/layout/Header";
import { useIsMobileWidth } from "@/core/platform";
import { Button } from "@/shared/ui/button";
import { ExportButton } from "../../export/ExportButton";
import { wordsLabel } from "../../model/tree";
import type { Book, BookPermissions } from "../../model/types";
import { BookCheckpointButtons } from "../../progress/BookCheckpointButtons";

export interface BookHeaderProps {
  book: Book;
  isOwner: boolean;
  permissions: BookPermissions;
  focusMode: boolean;
  sectionOpen: boolean;
  onToggleFocus: () => void;
  onOpenSettings: () => void;
  onSaveTitle: (title: string) => Promise<boolean>;
}

function EditableTitle({
  title,
  editable,
  onSave,
}: {
  title: string;
  editable: boolean;
  onSave: (title: string) => Promise<boolean>;
}) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(title);
  if (!editable) return <h1 className="truncate font-serif text-xl font-bold">{title}</h1>;
  if (!editing) {
    return (
      <h1 className="truncate font-serif text-xl font-bold">
        <button
          type="button"
          title="Click to edit title"
          className="max-w-full truncate text-left hover:underline"
          onClick={() => {
            setText(title);
            setEditing(true);
          }}
        >
          {title}
        </button>
      </h1>
    );
  }
  const finish = async () => {
    setEditing(false);
    const next = text.trim();
    if (next === "" || next === title) return;
    await onSave(next);
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void finish();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setText(title);
      setEditing(false);
    }
  };
  return (
    <input
      aria-label="Book title"
      autoFocus
      maxLength={500}
      className="w-full rounded border border-input bg-background px-2 py-1 font-serif text-xl font-bold"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => void finish()}
      onKeyDown={keys}
    />
  );
}

export function BookHeader({
  book,
  isOwner,
  permissions,
  focusMode,
  sectionOpen,
  onToggleFocus,
  onOpenSettings,
  onSaveTitle,
}: BookHeaderProps) {
  const navigate = useNavigate();
  const isMobile = useIsMobileWidth();
  const focusLabel = focusMode
    ? "Exit focus mode (Ctrl+Shift+F)"
    : "Enter focus mode (Ctrl+Shift+F)";
  const focusButton = sectionOpen && (
    <Button
      variant="ghost"
      size="icon"
      title={focusLabel}
      aria-label={focusLabel}
      onClick={onToggleFocus}
    >
      {focusMode ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
    </Button>
  );
  const totals = isMobile
    ? `${Math.round(book.current_word_count / 1000)}k / ${Math.round(book.target_word_count / 1000)}k`
    : wordsLabel(book.current_word_count, book.target_word_count);

  const actions = (
    <div className="flex items-center gap-1">
      {!(focusMode && !isMobile) && (
        <>
          <span
            className="whitespace-nowrap text-sm text-muted-foreground"
            data-testid="book-words"
          >
            {totals}
          </span>
          {permissions.canViewPlotloom && (
            <Button
              variant="ghost"
              size={isMobile ? "icon" : "default"}
              aria-label="Plotloom"
              onClick={() => void navigate(`/app/planner?bookId=${book.id}`)}
            >
              <MapIcon aria-hidden="true" />
              {!isMobile && "Plotloom"}
            </Button>
          )}
          {permissions.canWrite && <ExportButton bookId={book.id} compact={isMobile} />}
          <BookCheckpointButtons
            bookId={book.id}
            canWrite={permissions.canWrite}
            compact={isMobile}
          />
          {isOwner && (
            <Button
              variant="ghost"
              size="icon"
              title="Book settings"
              aria-label="Book settings"
              onClick={onOpenSettings}
            >
              <Settings aria-hidden="true" />
            </Button>
          )}
        </>
      )}
      {focusButton}
    </div>
  );

  return (
    <Header
      fullWidth
      showBackButton
      backPath="/app/books"
      backButtonText="Back to Books"
      icon={<BookOpen className="size-5" aria-hidden="true" />}
      title={
        <div className="min-w-0">
          <EditableTitle title={book.title} editable={isOwner} onSave={onSaveTitle} />
          {book.subtitle && !isMobile && !focusMode && (
            <p className="truncate text-sm text-muted-foreground">{book.subtitle}</p>
          )}
        </div>
      }
      actions={actions}
    />
  );
}
