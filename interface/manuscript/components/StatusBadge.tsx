import { Badge } from "@/shared/ui/badge";
import { statusInfo } from "../model/status";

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
  return (
    <Badge tone={info.tone} size={size} className={className} data-status={info.value}>
      {info.label}
    </Badge>
  );
}
