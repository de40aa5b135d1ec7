import { statusInfo, type StatusTone } from "@/manuscript/model/status";
import { cn } from "@/shared/ui/cn";

const TONE: Record<StatusTone, { pill: string; dot: string }> = {
  muted: { pill: "bg-muted text-muted-foreground", dot: "bg-muted-foreground" },
  blue: {
    pill: "bg-blue-100 text-blue-800 dark:bg-blue-950 dark:text-blue-200",
    dot: "bg-blue-500",
  },
  amber: {
    pill: "bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-200",
    dot: "bg-amber-500",
  },
  green: {
    pill: "bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-200",
    dot: "bg-green-500",
  },
};

/** The pill of a section or chapter status: a small dot and the label ("Draft" for unknowns). */
export function StatusBadge({
  status,
  size = "sm",
  className,
}: {
  status: unknown;
  size?: "sm" | "md";
  className?: string;
}) {
  const info = statusInfo(status);
  const tone = TONE[info.tone];
  return (
    <span
      data-status={info.value}
      className={cn(
        "inline-flex shrink-0 items-center gap-1.5 rounded-full font-medium",
        size === "sm" ? "px-2 py-0.5 text-xs" : "px-2.5 py-1 text-sm",
        tone.pill,
        className,
      )}
    >
      <span
        aria-hidden="true"
        className={cn("rounded-full", size === "sm" ? "size-1.5" : "size-2", tone.dot)}
      />
      {info.label}
    </span>
  );
}
