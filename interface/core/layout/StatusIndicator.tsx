import { useEffect, useState } from "react";
import { cn } from "@/shared/ui/cn";
import { checkServiceHealth, statusPageUrl } from "./serviceHealth";

export const STATUS_POLL_MS = 60_000;

type Status = "Checking..." | "Online" | "Offline";

/**
 * Asks the backend's health address whether the service answers, at mount and every minute:
 * "Online" only for a successful answer, "Offline" for a refused or failed one. Links to the
 * service-status page when one is configured; the health answer itself is not for people.
 */
export function StatusIndicator({ compact = false }: { compact?: boolean }) {
  const [status, setStatus] = useState<Status>("Checking...");
  const statusUrl = statusPageUrl();

  useEffect(() => {
    let active = true;
    const controller = new AbortController();
    const check = () => {
      void checkServiceHealth(controller.signal).then(
        (healthy) => active && setStatus(healthy ? "Online" : "Offline"),
      );
    };
    check();
    const timer = setInterval(check, STATUS_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
      controller.abort();
    };
  }, []);

  const word = status === "Checking..." ? status : compact ? status : `Systems ${status}`;
  const content = (
    <>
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
    </>
  );
  const style = "inline-flex items-center gap-1.5 text-xs text-muted-foreground";
  if (!statusUrl) {
    return (
      <span className={style} role="status" data-testid="service-status">
        {content}
      </span>
    );
  }
  return (
    <a
      href={statusUrl}
      target="_blank"
      rel="noopener noreferrer"
      className={cn(style, "hover:text-foreground")}
      data-testid="service-status"
    >
      {content}
    </a>
  );
}
