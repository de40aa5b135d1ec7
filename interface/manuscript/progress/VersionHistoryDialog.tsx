// "Version History": the newest 50 versions of a section, each restorable after a confirmation
// (planner-sync notes are listed without "Restore").
import { useQuery } from "@tanstack/react-query";
import { History, Save } from "lucide-react";
import { useState } from "react";
import { messageOf } from "@/shared/errors";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { versionTime } from "./format";
import { progressKeys } from "./keys";
import { progressService, type SectionVersion } from "./progressService";
import { isRestorable } from "./restore";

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
  /** Restores the chosen version; answers whether it did (the dialog then closes). */
  onRestore: (version: SectionVersion) => Promise<boolean>;
  service?: Pick<typeof progressService, "listVersions">;
}) {
  const versions = useQuery({
    queryKey: progressKeys.versions(sectionId),
    queryFn: ({ signal }) => service.listVersions(sectionId, signal),
    enabled: open,
    staleTime: 0,
  });
  const [confirming, setConfirming] = useState<SectionVersion | null>(null);
  const [busy, setBusy] = useState(false);

  const handleConfirm = async () => {
    if (!confirming) return;
    setBusy(true);
    const done = await onRestore(confirming);
    setBusy(false);
    setConfirming(null);
    if (done) onOpenChange(false);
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
                  {sync ? (
                    <span className="truncate">{v.notes ?? ""}</span>
                  ) : (
                    <span>{(v.word_count ?? 0).toLocaleString()} words</span>
                  )}
                </div>
              </div>
              {isRestorable(v) && (
                <Button variant="outline" size="sm" onClick={() => setConfirming(v)}>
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
