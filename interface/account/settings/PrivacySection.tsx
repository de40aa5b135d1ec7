import { useId, useState } from "react";
import { useNavigate } from "react-router";
import { toast } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { TextArea, TextField } from "@/shared/ui/field";
import { deactivateAccount, deleteAccount, exportUserData, saveFile } from "./data";
import { SectionHeading, SettingsCard } from "./parts";
import { deletionConfirmed } from "./rules";

export function PrivacySection({ userId, email }: { userId: string; email: string }) {
  const ids = { confirm: useId(), reason: useId() };
  const navigate = useNavigate();
  const [exporting, setExporting] = useState(false);
  const [deactivating, setDeactivating] = useState<"ask" | "busy" | null>(null);
  const [deleting, setDeleting] = useState<"ask" | "busy" | null>(null);
  const [confirmation, setConfirmation] = useState("");
  const [reason, setReason] = useState("");

  const handleExport = async () => {
    setExporting(true);
    toast({
      title: "Exporting data...",
      description: "Preparing your data export. This may take a moment.",
    });
    try {
      const file = await exportUserData();
      saveFile(file, `user-data-export-${Date.now()}.json`);
      toast({
        title: "Export complete",
        description: "Your data has been downloaded successfully.",
      });
    } catch (error) {
      const message = messageOf(error, "Failed to export data");
      toast({
        title: message === "You must be logged in to export your data." ? "Error" : "Export failed",
        description: message,
        variant: "destructive",
      });
    } finally {
      setExporting(false);
    }
  };

  const handleDeactivate = async () => {
    setDeactivating("busy");
    try {
      await deactivateAccount(userId);
      toast({
        title: "Account deactivated",
        description:
          "Your account has been deactivated. You can reactivate it by logging in again.",
      });
      navigate("/login");
    } catch (error) {
      setDeactivating("ask");
      toast({
        title: "Error",
        description: messageOf(error, "Failed to deactivate account"),
        variant: "destructive",
      });
    }
  };

  const handleDelete = async () => {
    if (!deletionConfirmed(confirmation, email)) {
      toast({
        title: "Invalid Confirmation",
        description: "Please type DELETE or your email address to confirm.",
        variant: "destructive",
      });
      return;
    }
    setDeleting("busy");
    try {
      await deleteAccount(confirmation, reason);
      toast({
        title: "Account deleted",
        description: "Your account and all associated data have been permanently deleted.",
      });
      navigate("/login");
    } catch (error) {
      setDeleting("ask");
      toast({
        title: "Error",
        description: messageOf(error, "Failed to delete account"),
        variant: "destructive",
      });
    }
  };

  return (
    <div className="space-y-6">
      <SectionHeading title="Data & Privacy" description="Manage your data and privacy settings." />
      <SettingsCard
        title="Data & Export"
        description="Download a copy of all your data stored on our platform."
      >
        <div className="flex items-center justify-between gap-4">
          <div>
            <p className="font-medium">Export Your Data</p>
            <p className="text-sm text-muted-foreground">
              Download all your books, settings, and account data in a portable format.
            </p>
          </div>
          <Button type="button" variant="outline" disabled={exporting} onClick={handleExport}>
            Export Data
          </Button>
        </div>
      </SettingsCard>
      <SettingsCard
        title="Account Actions"
        description="Manage your account status and deletion options."
      >
        <div className="flex items-center justify-between gap-4">
          <div>
            <p className="font-medium">Deactivate Account</p>
            <p className="text-sm text-muted-foreground">
              Temporarily disable your account. You can reactivate it by logging in again. Your data
              will be preserved.
            </p>
          </div>
          <Button type="button" variant="outline" onClick={() => setDeactivating("ask")}>
            Deactivate
          </Button>
        </div>
        <div className="flex items-center justify-between gap-4">
          <div>
            <p className="font-medium text-destructive">Delete Account Permanently</p>
            <p className="text-sm text-muted-foreground">
              This action cannot be undone. This will permanently delete your account, all your
              books, and all associated data. Please be certain.
            </p>
          </div>
          <Button type="button" variant="destructive" onClick={() => setDeleting("ask")}>
            Delete Account
          </Button>
        </div>
      </SettingsCard>

      <Dialog
        open={deactivating !== null}
        onOpenChange={(open) => !open && setDeactivating(null)}
        busy={deactivating === "busy"}
        title="Deactivate Account?"
        description="Your account will be temporarily disabled. You can reactivate it at any time by logging in. All your data will be preserved."
      >
        <DialogFooter>
          <Button
            type="button"
            variant="outline"
            disabled={deactivating === "busy"}
            onClick={() => setDeactivating(null)}
          >
            Cancel
          </Button>
          <Button type="button" disabled={deactivating === "busy"} onClick={handleDeactivate}>
            Deactivate
          </Button>
        </DialogFooter>
      </Dialog>

      <Dialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        busy={deleting === "busy"}
        title="Delete Account?"
        description="This action cannot be undone. This will permanently delete your account and all associated data."
      >
        <div className="space-y-4">
          <p className="text-sm">
            <strong>Important:</strong> your books, plans, ideas and pictures are deleted with your
            account. Books you share with others stay with their owners.
          </p>
          <div className="space-y-1.5">
            <label htmlFor={ids.confirm} className="text-sm">
              Type <strong>DELETE</strong>
            </label>
            <TextField
              id={ids.confirm}
              placeholder="DELETE or your email"
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
            />
          </div>
          <div className="space-y-1.5">
            <label htmlFor={ids.reason} className="text-sm">
              Reason (optional):
            </label>
            <TextArea
              id={ids.reason}
              rows={3}
              maxLength={1000}
              placeholder="Help us improve by telling us why you're leaving..."
              value={reason}
              onChange={(e) => setReason(e.target.value)}
            />
          </div>
        </div>
        <DialogFooter>
          <Button
            type="button"
            variant="outline"
            disabled={deleting === "busy"}
            onClick={() => setDeleting(null)}
          >
            Cancel
          </Button>
          <Button
            type="button"
            variant="destructive"
            disabled={deleting === "busy" || !deletionConfirmed(confirmation, email)}
            onClick={handleDelete}
          >
            Delete Permanently
          </Button>
        </DialogFooter>
      </Dialog>
    </div>
  );
}
