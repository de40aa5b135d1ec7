// The editor header's "Export" button with its dialog; disabled while an export runs.
import { Download } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { ExportManuscriptDialog } from "./ExportManuscriptDialog";
import { useExportManuscript } from "./exportManuscript";

export function ExportButton({ bookId, compact }: { bookId: string; compact: boolean }) {
  const [open, setOpen] = useState(false);
  const { exportManuscript, exporting } = useExportManuscript(bookId);
  return (
    <>
      <Button
        variant="ghost"
        size={compact ? "icon" : "default"}
        aria-label="Export"
        disabled={exporting}
        onClick={() => setOpen(true)}
      >
        <Download aria-hidden="true" />
        {!compact && "Export"}
      </Button>
      <ExportManuscriptDialog
        open={open}
        onOpenChange={setOpen}
        exporting={exporting}
        onExport={exportManuscript}
      />
    </>
  );
}
