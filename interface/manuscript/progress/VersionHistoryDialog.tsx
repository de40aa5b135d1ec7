// "Version History": the newest 50 versions of a section, each restorable after a confirmation
// (planner-sync notes are listed without "Restore"). The list holds no texts: a version's text is
// read when "Restore" is pressed, and a version whose text cannot be read back (or that holds
// none) is then shown without "Restore", damaged ones marked "Damaged"; the rest stay as they are.
import { queryOptions, useQuery, useQueryClient } from "@tanstack/react-query";
import { History, Save } from "lucide-react";
import { useState } from "react";
import { messageOf } from "@/shared/errors";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { versionTime } from "./format";
import { progressKeys } from "./keys";
import { progressService, type SectionVersion, type VersionContent } from "./progressService";
import type { RestoreOutcome } from "./restore";

type HistoryService = Pick<typeof progressService, "listVersions" | "versionContent">;

/** A version's text: versions never change, so a text read once is kept while the cache is. */
const contentQuery = (service: HistoryService, versionId: string) =>
  queryOptions({
    queryKey: progressKeys.versionContent(versionId),
    queryFn: ({ signal }) => service.versionContent(versionId, signal),
    staleTime: Infinity,
  });

export function VersionHistoryDialog({
  open,
  onOpenChange,
  sectionId,
  onRestore,
  service = progressService,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  sectionId: string;
  /**
   * Restores the chosen version, reading its text with `loadContent`; the dialog closes when it
   * was restored, and marks a damaged or empty one.
   */
  onRestore: (
    version: SectionVersion,
    loadContent: () => Promise<VersionContent>,
  ) => Promise<RestoreOutcome>;
  service?: HistoryService;
}) {
  const queryClient = useQueryClient();
  const versions = useQuery({
    queryKey: progressKeys.versions(sectionId),
    queryFn: ({ signal }) => service.listVersions(sectionId, signal),
    enabled: open,
    staleTime: 0,
  });
  const [confirming, setConfirming] = useState<SectionVersion | null>(null);
  const [busy, setBusy] = useState(false);
  // Versions found not to be restorable, by id.
  const [unreadable, setUnreadable] = useState<ReadonlyMap<string, "damaged" | "empty">>(
    () => new Map(),
  );

  const askToRestore = (version: SectionVersion) => {
    setConfirming(version);
    // Read the text while the author confirms.
    void queryClient.prefetchQuery(contentQuery(service, version.id));
  };

  const handleConfirm = async () => {
    if (!confirming) return;
    const version = confirming;
    setBusy(true);
    const outcome = await onRestore(version, () =>
      queryClient.fetchQuery(contentQuery(service, version.id)),
    );
    setBusy(false);
    setConfirming(null);
    if (outcome === "damaged" || outcome === "empty") {
      setUnreadable((marks) => new Map(marks).set(version.id, outcome));
    }
    if (outcome === "restored") onOpenChange(false);
  };

  let body;
  if (versions.isPending) {
    body = <p className="text-sm text-muted-foreground">Loading versions...</p>;
  } else if (versions.isError) {
    body = (
      <div role="alert" className="text-sm">
        <p className="font-medium text-destructive">Error loading versions</p>
        <p className="text-muted-foreground">
          {messageOf(versions.error, "Failed to load versions")}
        </p>
      </div>
    );
  } else if (versions.data.length === 0) {
    body = <p className="text-sm text-muted-foreground">No versions saved yet</p>;
  } else {
    body = (
      <ul className="max-h-[60vh] space-y-2 overflow-y-auto" aria-label="Versions">
        {versions.data.map((v) => {
          const manual = v.snapshot_type === "manual";
          const sync = v.version_type === "sync";
          const mark = unreadable.get(v.id);
          return (
            <li
              key={v.id}
              className="flex items-center gap-3 rounded-md border border-border p-3"
              data-testid="version-row"
            >
              {manual ? (
                <Save className="size-4 shrink-0" aria-hidden="true" />
              ) : (
                <History className="size-4 shrink-0" aria-hidden="true" />
              )}
              <div className="min-w-0 flex-1 space-y-1">
                <p className="text-sm font-medium">{versionTime(v.created_at)}</p>
                <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
                  <Badge tone={manual ? "blue" : "muted"}>
                    {manual ? "Manual" : sync ? "Sync" : "Auto"}
                  </Badge>
                  {mark === "damaged" && <Badge tone="amber">Damaged</Badge>}
                  {sync ? (
                    <span className="truncate">{v.notes ?? ""}</span>
                  ) : (
                    <span>{(v.word_count ?? 0).toLocaleString()} words</span>
                  )}
                </div>
              </div>
              {!sync && !mark && (
                <Button variant="outline" size="sm" onClick={() => askToRestore(v)}>
                  Restore
                </Button>
              )}
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={onOpenChange}
        title="Version History"
        description="View and restore previous versions of this section."
        closeButton
        className="max-w-2xl"
      >
        {body}
      </Dialog>
      <Dialog
        open={confirming !== null}
        onOpenChange={(next) => !next && setConfirming(null)}
        title="Restore this version?"
        description={
          confirming
            ? `This will replace your current content with the version from ${versionTime(confirming.created_at)}. Your current content will be saved as a new version before restoring.`
            : undefined
        }
        busy={busy}
      >
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={() => setConfirming(null)}>
            Cancel
          </Button>
          <Button disabled={busy} onClick={() => void handleConfirm()}>
            Restore
          </Button>
        </DialogFooter>
      </Dialog>
    </>
  );
}
