import type { ReactNode } from "react";
import { cn } from "./cn";

export type BadgeTone = "muted" | "blue" | "amber" | "green";

const TONE: Record<BadgeTone, { pill: string; dot: string }> = {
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

/** A pill with a small dot in the colour of its tone. */
export function Badge({
  tone = "muted",
  size = "sm",
  className,
  children,
  ...data
}: {
  tone?: BadgeTone;
  size?: "sm" | "md";
  className?: string;
  children: ReactNode;
  [data: `data-${string}`]: string;
}) {
  const colours = TONE[tone];
  return (
    <span
      {...data}
      className={cn(
        "inline-flex shrink-0 items-center gap-1.5 rounded-full font-medium",
        size === "sm" ? "px-2 py-0.5 text-xs" : "px-2.5 py-1 text-sm",
        colours.pill,
        className,
      )}
    >
      <span
        aria-hidden="true"
        className={cn("rounded-full", size === "sm" ? "size-1.5" : "size-2", colours.dot)}
      />
      {children}
    </span>
  );
}
