import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { TextField } from "@/shared/ui/field";

/** Asks for the book's title, typed exactly, before a delete. */
export function DeleteBookDialog({
  title,
  open,
  deleting,
  onCancel,
  onConfirm,
}: {
  title: string;
  open: boolean;
  deleting: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const [typed, setTyped] = useState("");
  const matches = typed === title;
  const handleOpenChange = (next: boolean) => {
    if (!next && !deleting) {
      setTyped("");
      onCancel();
    }
  };
  return (
    <Dialog
      open={open}
      onOpenChange={handleOpenChange}
      title={`Delete "${title}"?`}
      description="This action cannot be undone. This will permanently delete your book, including all chapters, characters, and notes."
    >
      <form
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (matches && !deleting) onConfirm();
        }}
      >
        <label className="block space-y-2 text-sm">
          <span>
            To confirm, type <strong>{title}</strong> below:
          </span>
          <TextField
            value={typed}
            placeholder={title}
            aria-label="Book title"
            onChange={(event) => setTyped(event.target.value)}
            disabled={deleting}
            autoComplete="off"
          />
        </label>
        <DialogFooter>
          <Button
            type="button"
            variant="outline"
            disabled={deleting}
            onClick={() => handleOpenChange(false)}
          >
            Cancel
          </Button>
          <Button type="submit" variant="destructive" disabled={!matches || deleting}>
            {deleting ? "Deleting..." : "Delete Book"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}
