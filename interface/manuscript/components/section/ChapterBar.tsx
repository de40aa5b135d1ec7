// The chapter's one-line purpose above the text, and the dialog that sets it.
import { useState } from "react";
import { notify } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { Dialog } from "@/shared/ui/dialog";
import { TextArea } from "@/shared/ui/field";
import { hasSession, updateChapterPurpose } from "../../data/sectionEditor";

const PURPOSE_LIMIT = 500;

export function ChapterBar({
  chapterId,
  purpose,
  canWrite,
  onSaved,
}: {
  chapterId: string;
  purpose: string | null;
  canWrite: boolean;
  onSaved: () => void;
}) {
  const [open, setOpen] = useState(false);
  const set = purpose !== null && purpose.trim() !== "";
  return (
    <div
      className="border-b border-border bg-muted/40 px-6 py-2 text-sm text-muted-foreground"
      data-testid="chapter-bar"
    >
      {set ? (
        <span>
          Chapter focus: <span className="text-foreground">{purpose}</span>
        </span>
      ) : (
        <span>
          This chapter doesn&apos;t have a purpose set yet. A one-line intent can help you stay
          focused.
        </span>
      )}{" "}
      {canWrite && (
        <button
          type="button"
          className="font-medium text-primary hover:underline"
          onClick={() => setOpen(true)}
        >
          {set ? "Edit" : "Set purpose"}
        </button>
      )}
      {open && (
        <ChapterPurposeDialog
          chapterId={chapterId}
          purpose={purpose ?? ""}
          onClose={() => setOpen(false)}
          onSaved={onSaved}
        />
      )}
    </div>
  );
}

function ChapterPurposeDialog({
  chapterId,
  purpose,
  onClose,
  onSaved,
}: {
  chapterId: string;
  purpose: string;
  onClose: () => void;
  onSaved: () => void;
}) {
  const [value, setValue] = useState(purpose);
  const [saving, setSaving] = useState(false);

  const handleSave = async () => {
    setSaving(true);
    try {
      if (!(await hasSession())) {
        notify.error("Session expired", { description: "Please sign in again to save changes." });
        return;
      }
      await updateChapterPurpose(chapterId, value);
      notify.success("Purpose saved", { description: "Your chapter focus has been updated." });
      onSaved();
      onClose();
    } catch (error) {
      notify.error("Error", {
        description: messageOf(error, "Failed to save chapter purpose. Please try again."),
      });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(next) => !next && onClose()}
      busy={saving}
      title="Chapter Purpose"
      description="Set a one-line focus statement for this chapter. This helps you stay on track while writing."
    >
      <TextArea
        aria-label="Chapter purpose"
        value={value}
        maxLength={PURPOSE_LIMIT}
        rows={3}
        onChange={(event) => setValue(event.target.value.slice(0, PURPOSE_LIMIT))}
        placeholder="e.g., This chapter introduces the main conflict and establishes the protagonist's motivation..."
      />
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onClose} disabled={saving}>
          Cancel
        </Button>
        <Button onClick={() => void handleSave()} disabled={saving}>
          {saving ? "Saving..." : "Save purpose"}
        </Button>
      </div>
    </Dialog>
  );
}
