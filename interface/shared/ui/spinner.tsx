import { Loader2 } from "lucide-react";

export function FullScreenSpinner({ label }: { label: string }) {
  return (
    <div
      role="status"
      data-loading-screen
      className="flex min-h-screen flex-col items-center justify-center gap-3"
    >
      <Loader2 className="size-8 animate-spin text-primary" aria-hidden="true" />
      <p className="text-sm text-muted-foreground">{label}</p>
    </div>
  );
}
