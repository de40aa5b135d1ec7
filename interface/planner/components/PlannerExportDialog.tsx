// The planner's export dialogs ("Export Outline", "Export Complete Planner Data"): the format
// choice and the button that runs the export. The dialog closes when the export ends, whether it
// succeeded or not (a notice tells which).
import { Loader2 } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import {
  usePlannerExport,
  type PlannerExportFormat,
  type PlannerExportKind,
} from "../data/exports";

const FORMATS: readonly (readonly [PlannerExportFormat, string])[] = [
  ["docx", "DOCX (Microsoft Word)"],
  ["pdf", "PDF (Portable Document Format)"],
];

const TEXTS: Record<PlannerExportKind, { title: string; description: string; button: string }> = {
  outline: {
    title: "Export Outline",
    description: "Choose export format for your book outline.",
    button: "Export Outline",
  },
  planner: {
    title: "Export Complete Planner Data",
    description:
      "Export all your Plotloom planner data including characters, arcs, locations, timeline, notes, and more.",
    button: "Export Planner Data",
  },
};

export function PlannerExportDialog({
  kind,
  bookId,
  open,
  onOpenChange,
}: {
  kind: PlannerExportKind;
  bookId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const [format, setFormat] = useState<PlannerExportFormat>("docx");
  const { exportDocument, exporting } = usePlannerExport(kind, bookId);
  const texts = TEXTS[kind];
  const handleExport = async () => {
    await exportDocument(format);
    onOpenChange(false);
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      busy={exporting}
      title={texts.title}
      description={texts.description}
    >
      <fieldset className="space-y-2 text-sm" disabled={exporting}>
        <legend className="mb-1 font-medium">Export Format</legend>
        {FORMATS.map(([value, label]) => (
          <label key={value} className="flex items-center gap-2">
            <input
              type="radio"
              name={`${kind}-export-format`}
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
            texts.button
          )}
        </Button>
      </DialogFooter>
    </Dialog>
  );
}
