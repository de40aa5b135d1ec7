import type { ComponentProps } from "react";
import { cn } from "./cn";

/** A bordered panel. */
export function Card({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      className={cn("rounded-lg border border-border bg-card p-5 shadow-sm", className)}
      {...props}
    />
  );
}
