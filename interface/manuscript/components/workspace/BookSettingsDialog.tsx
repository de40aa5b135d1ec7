// "Book Settings": the owner's form for the book's metadata, its cover among them.
import { useId, useState, type FormEvent } from "react";
import { notify } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { ImageField, useImageUpload } from "@/shared/image";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Select, TextArea, TextField } from "@/shared/ui/field";
import { genresFor } from "../../model/genres";
import { targetFrom, titleProblem } from "../../model/structure";
import type { Book, BookType } from "../../model/types";

const TYPE_NOTICE =
  "Switching book type may hide existing planner data. Fiction data (characters, arcs, locations) will be hidden for non-fiction books, and vice versa.";

const COVER_BUCKET = "planner-images";

export interface BookSettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  book: Book;
  onSave: (changes: Partial<Book>) => Promise<unknown>;
}

/** The dialog; its form is mounted afresh for each opening and whenever the book changes. */
export function BookSettingsDialog(props: BookSettingsDialogProps) {
  return (
    <SettingsForm key={`${props.open}-${props.book.updated_at}-${props.book.title}`} {...props} />
  );
}

function SettingsForm({ open, onOpenChange, book, onSave }: BookSettingsDialogProps) {
  const ids = {
    title: useId(),
    subtitle: useId(),
    author: useId(),
    type: useId(),
    genre: useId(),
    description: useId(),
    target: useId(),
  };
  const [title, setTitle] = useState(book.title);
  const [subtitle, setSubtitle] = useState(book.subtitle ?? "");
  const [author, setAuthor] = useState(book.author ?? "");
  const [type, setType] = useState<BookType>(
    book.book_type === "non-fiction" ? "non-fiction" : "fiction",
  );
  const [genre, setGenre] = useState(book.genre ?? "");
  const [description, setDescription] = useState(book.description ?? "");
  const [target, setTarget] = useState(
    book.target_word_count > 0 ? String(book.target_word_count) : "",
  );
  const [cover, setCover] = useState(book.cover_image_url);
  const [typeChanged, setTypeChanged] = useState(false);
  const [busy, setBusy] = useState(false);
  const { deleteImage } = useImageUpload();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = titleProblem(title, "Book title cannot be empty");
    if (problem) {
      notify.error("Error", { description: problem });
      return;
    }
    setBusy(true);
    try {
      await onSave({
        title: title.trim(),
        subtitle: subtitle.trim() || null,
        author: author.trim() || null,
        description: description.trim() || null,
        genre: genre || null,
        book_type: type,
        target_word_count: targetFrom(target),
        cover_image_url: cover,
      });
      // The old cover goes only once the book points at the new one.
      if (cover !== book.cover_image_url) await deleteImage(book.cover_image_url, COVER_BUCKET);
      notify.success("Settings saved", { description: "Book metadata updated successfully" });
      onOpenChange(false);
    } catch (error) {
      notify.error("Error", { description: messageOf(error, "Failed to update book metadata") });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Book Settings"
      description="Update your book's metadata and settings"
      className="max-h-[90vh] overflow-y-auto"
    >
      <form onSubmit={submit} noValidate className="space-y-4">
        <ImageField
          label="Book Cover"
          description="Upload a cover for your book. This will be used in exports and on your public imprint page."
          value={cover}
          onChange={setCover}
          entityType="work"
          entityId={book.id}
          bucketName={COVER_BUCKET}
          keepPrevious
          aspectRatio={8.5 / 11.5}
          disabled={busy}
        />
        <div className="space-y-1.5">
          <label htmlFor={ids.title} className="text-sm font-medium">
            Title
          </label>
          <TextField
            id={ids.title}
            value={title}
            maxLength={500}
            onChange={(e) => setTitle(e.target.value)}
          />
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.subtitle} className="text-sm font-medium">
            Subtitle
          </label>
          <TextField
            id={ids.subtitle}
            placeholder="Optional"
            value={subtitle}
            onChange={(e) => setSubtitle(e.target.value)}
          />
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.author} className="text-sm font-medium">
            Author
          </label>
          <TextField id={ids.author} value={author} onChange={(e) => setAuthor(e.target.value)} />
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.type} className="text-sm font-medium">
            Book Type
          </label>
          <Select
            id={ids.type}
            value={type}
            onChange={(e) => {
              setType(e.target.value === "non-fiction" ? "non-fiction" : "fiction");
              setGenre("");
              setTypeChanged(true);
            }}
          >
            <option value="fiction">Fiction</option>
            <option value="non-fiction">Non-Fiction</option>
          </Select>
          {typeChanged && (
            <p
              role="note"
              className="rounded-md bg-amber-50 p-2 text-xs text-amber-900 dark:bg-amber-950 dark:text-amber-100"
            >
              {TYPE_NOTICE}
            </p>
          )}
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.genre} className="text-sm font-medium">
            Genre
          </label>
          <Select id={ids.genre} value={genre} onChange={(e) => setGenre(e.target.value)}>
            <option value="">Select a genre</option>
            {genresFor(type).map((g) => (
              <option key={g} value={g}>
                {g}
              </option>
            ))}
          </Select>
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.description} className="text-sm font-medium">
            Description
          </label>
          <TextArea
            id={ids.description}
            rows={4}
            placeholder="Brief description of your book"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.target} className="text-sm font-medium">
            Target Word Count
          </label>
          <TextField
            id={ids.target}
            type="number"
            min={0}
            value={target}
            onChange={(e) => setTarget(e.target.value)}
          />
        </div>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? "Saving..." : "Save Changes"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}
