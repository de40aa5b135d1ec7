// The part, chapter and section dialogs of the structure panel: titles, goals, the chapter's
// part and the section's status, and deleting (asked first when the row holds words).
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { notify } from "@/core/notices";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Select, TextField } from "@/shared/ui/field";
import { cn } from "@/shared/ui/cn";
import type { ChapterFields, PartFields, SectionFields } from "../../data/structure";
import { SECTION_STATUSES } from "../../model/status";
import { targetFrom, titleProblem } from "../../model/structure";
import type { Part } from "../../model/types";
import { StatusBadge } from "../StatusBadge";

const numbers = new Intl.NumberFormat();

function LabelledInput({
  label,
  hint,
  children,
  htmlFor,
}: {
  label: string;
  hint?: string;
  children: ReactNode;
  htmlFor: string;
}) {
  return (
    <div className="space-y-1.5">
      <label htmlFor={htmlFor} className="text-sm font-medium">
        {label}
      </label>
      {children}
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

function TargetInput({
  value,
  onChange,
  placeholder,
  label = "Target Word Count",
  hint,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label?: string;
  hint?: string;
}) {
  const id = useId();
  return (
    <LabelledInput label={label} hint={hint} htmlFor={id}>
      <TextField
        id={id}
        type="number"
        min={0}
        inputMode="numeric"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </LabelledInput>
  );
}

/**
 * The delete part of a dialog: the "Also unlink from Plotloom" box, and the delete button. A row
 * with words asks first, naming how many; one without deletes at once.
 */
function DeleteArea({
  kind,
  words,
  busy,
  onDelete,
}: {
  kind: "part" | "chapter" | "section";
  words: number;
  busy: boolean;
  onDelete: (unlink: boolean) => void;
}) {
  const id = useId();
  const [unlink, setUnlink] = useState(false);
  const [asking, setAsking] = useState(false);
  return (
    <div className="space-y-2 rounded-md border border-border p-3">
      <div className="flex items-start gap-2">
        <input
          id={id}
          type="checkbox"
          className="mt-1"
          checked={unlink}
          onChange={(e) => setUnlink(e.target.checked)}
        />
        <div>
          <label htmlFor={id} className="text-sm font-medium">
            Also unlink from Plotloom
          </label>
          <p className="text-xs text-muted-foreground">
            If checked, this {kind} will be unlinked from Plotloom. Plotloom planning data will be
            preserved.
          </p>
        </div>
      </div>
      {asking ? (
        <div role="alert" className="space-y-2">
          <p className="text-sm">
            This {kind} holds {numbers.format(words)} {words === 1 ? "word" : "words"}. Deleting it
            removes {words === 1 ? "it" : "them"} for good.
          </p>
          <div className="flex gap-2">
            <Button type="button" variant="outline" size="sm" onClick={() => setAsking(false)}>
              Keep
            </Button>
            <Button
              type="button"
              variant="destructive"
              size="sm"
              disabled={busy}
              onClick={() => onDelete(unlink)}
            >
              Delete {numbers.format(words)} {words === 1 ? "word" : "words"}
            </Button>
          </div>
        </div>
      ) : (
        <Button
          type="button"
          variant="destructive"
          size="sm"
          disabled={busy}
          onClick={() => (words > 0 ? setAsking(true) : onDelete(unlink))}
        >
          Delete
        </Button>
      )}
    </div>
  );
}

export interface PartDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  part: Part | null;
  onSave: (fields: PartFields) => Promise<boolean>;
  onDelete: (unlink: boolean) => Promise<boolean>;
}

export function PartDialog({ open, onOpenChange, part, onSave, onDelete }: PartDialogProps) {
  const titleId = useId();
  // Mounted afresh for each opening (the panel keys it), so the fields start from the row.
  const [title, setTitle] = useState(part?.title ?? "");
  const [target, setTarget] = useState(
    part && part.target_word_count > 0 ? String(part.target_word_count) : "",
  );
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = titleProblem(title, "Part title cannot be empty");
    if (problem) {
      notify.error("Error", { description: problem });
      return;
    }
    setBusy(true);
    const saved = await onSave({ title, target_word_count: targetFrom(target) });
    setBusy(false);
    if (saved) onOpenChange(false);
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={part ? "Edit Part" : "New Part"}
      description={part ? "Update the part title." : "Add a new part to organize your chapters."}
    >
      <form onSubmit={submit} noValidate className="space-y-4">
        <LabelledInput label="Part Title" htmlFor={titleId}>
          <TextField
            id={titleId}
            placeholder="e.g., Part 1: The Beginning"
            value={title}
            onChange={(e) => setTitle(e.target.value)}
            autoFocus
          />
        </LabelledInput>
        <TargetInput value={target} onChange={setTarget} placeholder="0" />
        {part && (
          <DeleteArea
            kind="part"
            words={0}
            busy={busy}
            onDelete={async (unlink) => {
              setBusy(true);
              const done = await onDelete(unlink);
              setBusy(false);
              if (done) onOpenChange(false);
            }}
          />
        )}
        <DialogFooter>
          <Button type="submit" disabled={busy}>
            {busy ? "Saving..." : "Save"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}

export interface ChapterDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  chapter: {
    id: string;
    title: string;
    target_word_count: number;
    part_id: string | null;
    word_count: number;
  } | null;
  parts: readonly Part[];
  onSave: (fields: ChapterFields) => Promise<boolean>;
  onDelete: (unlink: boolean) => Promise<boolean>;
}

export function ChapterDialog({
  open,
  onOpenChange,
  chapter,
  parts,
  onSave,
  onDelete,
}: ChapterDialogProps) {
  const titleId = useId();
  const partId = useId();
  const [title, setTitle] = useState(chapter?.title ?? "");
  const [part, setPart] = useState(chapter?.part_id ?? "");
  const [target, setTarget] = useState(
    chapter && chapter.target_word_count > 0 ? String(chapter.target_word_count) : "",
  );
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = titleProblem(title, "Chapter title cannot be empty");
    if (problem) {
      notify.error("Error", { description: problem });
      return;
    }
    setBusy(true);
    const saved = await onSave({
      title,
      target_word_count: targetFrom(target),
      part_id: part === "" ? null : part,
    });
    setBusy(false);
    if (saved) onOpenChange(false);
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Chapter Settings"
      description="Customize your chapter name and set a word count goal"
    >
      <form onSubmit={submit} noValidate className="space-y-4">
        <LabelledInput label="Chapter Title" htmlFor={titleId}>
          <TextField
            id={titleId}
            placeholder="e.g., Introduction"
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </LabelledInput>
        <LabelledInput label="Part" hint="Organize chapters into parts" htmlFor={partId}>
          <Select id={partId} value={part} onChange={(e) => setPart(e.target.value)}>
            <option value="">No part</option>
            {parts.map((p) => (
              <option key={p.id} value={p.id}>
                {p.title}
              </option>
            ))}
          </Select>
        </LabelledInput>
        <TargetInput
          value={target}
          onChange={setTarget}
          placeholder="e.g., 2000"
          hint="Set a goal for this chapter to track your progress"
        />
        {chapter && (
          <DeleteArea
            kind="chapter"
            words={chapter.word_count}
            busy={busy}
            onDelete={async (unlink) => {
              setBusy(true);
              const done = await onDelete(unlink);
              setBusy(false);
              if (done) onOpenChange(false);
            }}
          />
        )}
        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy || title.trim() === ""}>
            {busy ? "Saving..." : "Save Changes"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}

export interface SectionDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  section: {
    id: string;
    title: string;
    target_word_count: number;
    status: string;
    word_count: number;
  } | null;
  onSave: (fields: SectionFields) => Promise<boolean>;
  onDelete: (unlink: boolean) => Promise<boolean>;
}

export function SectionDialog({
  open,
  onOpenChange,
  section,
  onSave,
  onDelete,
}: SectionDialogProps) {
  const titleId = useId();
  const [title, setTitle] = useState(section?.title ?? "");
  const [status, setStatus] = useState(section?.status ?? "draft");
  const [target, setTarget] = useState(
    section && section.target_word_count > 0 ? String(section.target_word_count) : "",
  );
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = titleProblem(title, "Section title cannot be empty");
    if (problem) {
      notify.error("Error", { description: problem });
      return;
    }
    setBusy(true);
    const saved = await onSave({ title, target_word_count: targetFrom(target), status });
    setBusy(false);
    if (saved) onOpenChange(false);
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Edit Section"
      description="Update the section title and sync with Plotloom."
    >
      <form onSubmit={submit} noValidate className="space-y-4">
        <LabelledInput label="Section Title" htmlFor={titleId}>
          <TextField
            id={titleId}
            placeholder="Section title"
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </LabelledInput>
        <fieldset className="space-y-1.5">
          <legend className="text-sm font-medium">Status</legend>
          <div className="flex flex-wrap gap-2" role="radiogroup" aria-label="Status">
            {SECTION_STATUSES.map((value) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={status === value}
                onClick={() => setStatus(value)}
                className={cn("rounded-full ring-offset-2", status === value && "ring-2 ring-ring")}
              >
                <StatusBadge status={value} />
              </button>
            ))}
          </div>
          <p className="text-xs text-muted-foreground">Track editing workflow progress</p>
        </fieldset>
        <TargetInput value={target} onChange={setTarget} placeholder="0" />
        {section && (
          <DeleteArea
            kind="section"
            words={section.word_count}
            busy={busy}
            onDelete={async (unlink) => {
              setBusy(true);
              const done = await onDelete(unlink);
              setBusy(false);
              if (done) onOpenChange(false);
            }}
          />
        )}
        <DialogFooter>
          <Button type="submit" disabled={busy}>
            {busy ? "Saving..." : "Save"}
          </Button>
        </DialogFooter>
      </form>
    </Dialog>
  );
}
