// The section header's version buttons: "Save Version" (a manual version) and "History" (the
// version dialog, whose restore keeps the current text as a version first).
import { useQueryClient } from "@tanstack/react-query";
import { History, Save } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { progressKeys } from "./keys";
import type { SectionVersion, VersionContent } from "./progressService";
import { restoreVersion } from "./restore";
import { VersionHistoryDialog } from "./VersionHistoryDialog";
import type { CreateSnapshot } from "./versions";

export function SectionVersionActions({
  sectionId,
  createSnapshot,
  onRestore,
}: {
  sectionId: string;
  /** From useAutomaticVersions for the open section. */
  createSnapshot: CreateSnapshot;
  /** The section editor's restore: puts the HTML into the editor and saves it at once. */
  onRestore: (html: string) => void | Promise<void>;
}) {
  const queryClient = useQueryClient();
  const [historyOpen, setHistoryOpen] = useState(false);
  const [saving, setSaving] = useState(false);

  const reloadHistory = () =>
    queryClient.invalidateQueries({ queryKey: progressKeys.versions(sectionId) });

  const handleSaveVersion = async () => {
    setSaving(true);
    await createSnapshot("manual");
    setSaving(false);
    void reloadHistory();
  };

  const handleRestore = async (
    version: SectionVersion,
    loadContent: () => Promise<VersionContent>,
  ) => {
    const outcome = await restoreVersion(version, loadContent, createSnapshot, onRestore);
    void reloadHistory();
    return outcome;
  };

  return (
    <>
      <Button variant="ghost" size="sm" disabled={saving} onClick={() => void handleSaveVersion()}>
        <Save aria-hidden="true" />
        Save Version
      </Button>
      <Button variant="ghost" size="sm" onClick={() => setHistoryOpen(true)}>
        <History aria-hidden="true" />
        History
      </Button>
      {historyOpen && (
        <VersionHistoryDialog
          open={historyOpen}
          onOpenChange={setHistoryOpen}
          sectionId={sectionId}
          onRestore={handleRestore}
        />
      )}
    </>
  );
}
