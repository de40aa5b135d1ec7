// "Export Manuscript": the format choice and the button that runs the export. The dialog closes
// when the export ends, whether it succeeded or not (a notice tells which).
import { Loader2 } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import type { ExportFormat } from "./exportManuscript";

const FORMATS: readonly (readonly [ExportFormat, string])[] = [
  ["docx", "DOCX (Microsoft Word)"],
  ["pdf", "PDF (Portable Document Format)"],
  ["epub", "EPUB (e-book)"],
];

export function ExportManuscriptDialog({
  open,
  onOpenChange,
  exporting,
  onExport,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  exporting: boolean;
  onExport: (format: ExportFormat) => Promise<void>;
}) {
  const [format, setFormat] = useState<ExportFormat>("docx");
  const handleExport = async () => {
    await onExport(format);
    onOpenChange(false);
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      busy={exporting}
      title="Export Manuscript"
      description="Choose export format for your manuscript."
    >
      <fieldset className="space-y-2 text-sm" disabled={exporting}>
        <legend className="mb-1 font-medium">Export Format</legend>
        {FORMATS.map(([value, label]) => (
          <label key={value} className="flex items-center gap-2">
            <input
              type="radio"
              name="export-format"
              value={value}
              checked={format === value}
              onChange={() => setFormat(value)}
            />
            {label}
          </label>
        ))}
      </fieldset>
      <DialogFooter>
        <Button variant="outline" disabled={exporting} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        <Button disabled={exporting} onClick={() => void handleExport()}>
          {exporting ? (
            <>
              <Loader2 className="size-4 animate-spin" aria-hidden="true" />
              Exporting...
            </>
          ) : (
            "Export Manuscript"
          )}
        </Button>
      </DialogFooter>
    </Dialog>
  );
}
