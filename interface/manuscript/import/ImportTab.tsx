import { FileUp, Loader2 } from "lucide-react";
import { useRef, useState, type DragEvent } from "react";
import { messageOf } from "@/shared/errors";
import { cn } from "@/shared/ui/cn";
import { ACCEPTED_EXTENSIONS, readManuscript } from "./readManuscript";
import type { ParsedManuscript } from "./types";

/**
 * The "Import Manuscript" tab: a drop zone and file chooser. The first file dropped or chosen is
 * read in "auto" mode and handed over with what was read.
 */
export function ImportTab({
  error,
  onError,
  onRead,
}: {
  error: string | null;
  onError: (message: string | null) => void;
  onRead: (file: File, manuscript: ParsedManuscript) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const [reading, setReading] = useState(false);

  const handleFile = async (file: File | undefined) => {
    if (!file || reading) return;
    onError(null);
    setReading(true);
    try {
      onRead(file, await readManuscript(file, "auto"));
    } catch (failure) {
      onError(messageOf(failure, "Failed to parse manuscript file."));
    } finally {
      setReading(false);
      if (input.current) input.current.value = "";
    }
  };

  const handleDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    void handleFile(event.dataTransfer.files[0]);
  };

  return (
    <div className="space-y-4">
      <label
        onDragOver={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={handleDrop}
        data-dragging={dragging || undefined}
        className={cn(
          "flex cursor-pointer flex-col items-center gap-2 rounded-lg border-2 border-dashed p-8 text-center transition-colors",
          dragging ? "border-primary bg-primary/5" : "border-border hover:bg-muted/50",
        )}
      >
        <input
          ref={input}
          type="file"
          accept={ACCEPTED_EXTENSIONS}
          className="sr-only"
          aria-label="Manuscript file"
          disabled={reading}
          onChange={(event) => void handleFile(event.target.files?.[0])}
        />
        {reading ? (
          <>
            <Loader2 className="size-8 animate-spin text-primary" aria-hidden="true" />
            <span className="font-medium" role="status">
              Analyzing manuscript...
            </span>
            <span className="text-sm text-muted-foreground">
              Detecting chapters, scenes, and word counts
            </span>
          </>
        ) : (
          <>
            <FileUp className="size-8 text-muted-foreground" aria-hidden="true" />
            <span className="font-medium">Tap to select or drop manuscript here</span>
            <span className="text-sm text-muted-foreground">
              Supports Word (.docx), Markdown (.md), and Text (.txt) up to 25MB
            </span>
          </>
        )}
      </label>
      {error && (
        <p
          role="alert"
          className="rounded-md border border-destructive/50 p-3 text-sm text-destructive"
        >
          {error}
        </p>
      )}
      <div className="rounded-md bg-muted p-4 text-sm">
        <p className="font-medium">How import works:</p>
        <ul className="mt-1 space-y-1 text-muted-foreground">
          <li>Chapters are automatically detected from headings &amp; chapter titles.</li>
          <li>Scene breaks (***, ---) are split into individual scenes.</li>
          <li>You can preview and adjust the detected chapters before saving.</li>
        </ul>
      </div>
    </div>
  );
}
