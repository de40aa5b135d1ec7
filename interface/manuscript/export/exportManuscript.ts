// Exporting a whole book: the server function "export-manuscript" makes the document and the
// interface only asks for it and saves the returned file. DOCX and EPUB come back as the body
// itself; PDF as JSON with the file in Base64 and its name.
import { useCallback, useRef, useState } from "react";
import { functionUrl, getBackendSettings } from "@/core/backend";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { accessToken } from "@/core/session/data/session";
import { capture } from "@/core/telemetry/analytics";
import { messageOf } from "@/shared/errors";
import { decodeBase64, errorOf, saveFile } from "@/shared/files/download";

export type ExportFormat = "docx" | "pdf" | "epub";

const DEFAULT_NAMES: Record<ExportFormat, string> = {
  docx: "manuscript.docx",
  pdf: "manuscript.pdf",
  epub: "manuscript.epub",
};

/**
 * Asks the backend for the book as `format` and saves the file. Throws with the backend's
 * `error` (or "Export failed", or "Not authenticated" without a session).
 */
export async function requestManuscriptFile(bookId: string, format: ExportFormat): Promise<void> {
  const token = await accessToken();
  if (!token) throw new Error("Not authenticated");
  const response = await fetch(functionUrl("export-manuscript"), {
    method: "POST",
    headers: {
      Authorization: `Bearer ${token}`,
      apikey: getBackendSettings().publishableKey,
      "Content-Type": "application/json",
    },
    body: JSON.stringify({ bookId, format }),
  });
  if (!response.ok) throw new Error(await errorOf(response));
  if (format === "pdf") {
    const body = (await response.json()) as { content?: unknown; filename?: unknown };
    if (typeof body.content !== "string") throw new Error("Export failed");
    const name =
      typeof body.filename === "string" && body.filename !== "" ? body.filename : DEFAULT_NAMES.pdf;
    saveFile(new Blob([decodeBase64(body.content)], { type: "application/pdf" }), name);
    return;
  }
  // The name in the response is not used: the file is always saved under the default name.
  saveFile(await response.blob(), DEFAULT_NAMES[format]);
}

/** `exportManuscript(format)` and whether an export runs; one export at a time. */
export function useExportManuscript(bookId: string) {
  const [exporting, setExporting] = useState(false);
  const running = useRef(false);
  const exportManuscript = useCallback(
    async (format: ExportFormat = "docx"): Promise<void> => {
      if (running.current) return;
      running.current = true;
      setExporting(true);
      try {
        await requestManuscriptFile(bookId, format);
        capture("manuscript_exported", { format });
        capture("export_completed", { export_type: "manuscript", format });
        notify.success("Export successful", {
          description: `Manuscript exported as ${format.toUpperCase()}`,
        });
      } catch (error) {
        logger.error("Export error:", error);
        notify.error("Export failed", {
          description: messageOf(error, "Failed to export manuscript"),
        });
      } finally {
        running.current = false;
        setExporting(false);
      }
    },
    [bookId],
  );
  return { exportManuscript, exporting };
}
