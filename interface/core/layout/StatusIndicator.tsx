import { useEffect, useState } from "react";
import { getBackendSettings } from "@/core/backend";
import { cn } from "@/shared/ui/cn";

export const STATUS_POLL_MS = 60_000;

type Status = "Checking..." | "Online" | "Offline";

/** Asks the service-status address whether the service is reachable, at mount and every minute. */
export function StatusIndicator({ compact = false }: { compact?: boolean }) {
  const [status, setStatus] = useState<Status>("Checking...");
  const statusUrl = getBackendSettings().statusUrl;

  useEffect(() => {
    let active = true;
    const controller = new AbortController();
    const check = () => {
      fetch(statusUrl, {
        method: "HEAD",
        mode: "no-cors",
        cache: "no-store",
        signal: controller.signal,
      })
        .then(() => active && setStatus("Online"))
        .catch(() => active && setStatus("Offline"));
    };
    check();
    const timer = setInterval(check, STATUS_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
      controller.abort();
    };
  }, [statusUrl]);

  const word = status === "Checking..." ? status : compact ? status : `Systems ${status}`;
  return (
    <a
      href={statusUrl}
      target="_blank"
      rel="noopener noreferrer"
      className="inline-flex items-center gap-1.5 text-xs text-muted-foreground hover:text-foreground"
      data-testid="service-status"
    >
      <span
        aria-hidden="true"
        className={cn(
          "size-2 rounded-full",
          status === "Online" && "bg-emerald-500",
          status === "Offline" && "bg-destructive",
          status === "Checking..." && "bg-muted-foreground",
        )}
      />
      {word}
    </a>
  );
}
