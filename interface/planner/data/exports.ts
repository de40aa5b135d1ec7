// The planner's documents: the server functions "export-outline" and "export-planner-data"
// make them and answer JSON with the file in Base64 and, optionally, its name; the interface
// only asks for the file and saves it.
import { useCallback, useRef, useState } from "react";
import { functionUrl, getBackendSettings } from "@/core/backend";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { accessToken } from "@/core/session/data/session";
import { capture } from "@/core/telemetry/analytics";
import { decodeBase64, errorOf, saveFile } from "@/shared/files/download";
import { messageOf } from "@/shared/errors";

export type PlannerExportFormat = "docx" | "pdf";

export const PLANNER_EXPORTS = {
  outline: {
    fn: "export-outline",
    defaultName: "outline",
    exportType: "outline",
    done: "Outline exported as ",
    fallback: "Failed to export outline",
  },
  planner: {
    fn: "export-planner-data",
    defaultName: "planner-export",
    exportType: "planner_data",
    done: "Complete planner data exported as ",
    fallback: "Failed to export planner data",
  },
} as const;

export type PlannerExportKind = keyof typeof PLANNER_EXPORTS;

const CONTENT_TYPES: Record<PlannerExportFormat, string> = {
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  pdf: "application/pdf",
};

/**
 * Asks the backend for the document and saves it under the answer's name (or the default name
 * of its kind). Throws with the backend's `error`, "Export failed", or "Not authenticated".
 */
export async function requestPlannerFile(
  kind: PlannerExportKind,
  bookId: string,
  format: PlannerExportFormat,
): Promise<void> {
  const token = await accessToken();
  if (!token) throw new Error("Not authenticated");
  const response = await fetch(functionUrl(PLANNER_EXPORTS[kind].fn), {
    method: "POST",
    headers: {
      Authorization: `Bearer ${token}`,
      apikey: getBackendSettings().publishableKey,
      "Content-Type": "application/json",
    },
    body: JSON.stringify({ bookId, format }),
  });
  if (!response.ok) throw new Error(await errorOf(response));
  const body = (await response.json()) as { content?: unknown; filename?: unknown };
  if (typeof body.content !== "string") throw new Error("Export failed");
  const name =
    typeof body.filename === "string" && body.filename !== ""
      ? body.filename
      : `${PLANNER_EXPORTS[kind].defaultName}.${format}`;
  saveFile(new Blob([decodeBase64(body.content)], { type: CONTENT_TYPES[format] }), name);
}

/** `exportDocument(format)` and whether an export runs; one export at a time. */
export function usePlannerExport(kind: PlannerExportKind, bookId: string) {
  const [exporting, setExporting] = useState(false);
  const running = useRef(false);
  const exportDocument = useCallback(
    async (format: PlannerExportFormat = "docx"): Promise<void> => {
      if (running.current) return;
      running.current = true;
      setExporting(true);
      const spec = PLANNER_EXPORTS[kind];
      try {
        await requestPlannerFile(kind, bookId, format);
        capture("export_completed", { export_type: spec.exportType, format });
        notify.success("Export successful", { description: spec.done + format.toUpperCase() });
      } catch (error) {
        logger.error("Export error:", error);
        notify.error("Export failed", { description: messageOf(error, spec.fallback) });
      } finally {
        running.current = false;
        setExporting(false);
      }
    },
    [kind, bookId],
  );
  return { exportDocument, exporting };
}
