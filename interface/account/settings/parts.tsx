// Pieces every settings section uses: its heading and its cards.
import type { ReactNode } from "react";
import { Card } from "@/shared/ui/card";

export function SectionHeading({ title, description }: { title: string; description: string }) {
  return (
    <div className="space-y-1">
      <h2 className="text-xl font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{description}</p>
    </div>
  );
}

export function SettingsCard({
  title,
  description,
  children,
}: {
  title: string;
  description?: string;
  children: ReactNode;
}) {
  return (
    <Card className="space-y-4">
      <div className="space-y-1">
        <h3 className="font-semibold">{title}</h3>
        {description && <p className="text-sm text-muted-foreground">{description}</p>}
      </div>
      {children}
    </Card>
  );
}

/** A round picture, or the initials in its place. */
export function Avatar({
  url,
  initials,
  label,
}: {
  url: string | null;
  initials: string;
  label: string;
}) {
  return url ? (
    <img src={url} alt={label} className="size-20 rounded-full border border-border object-cover" />
  ) : (
    <span
      aria-label={label}
      role="img"
      className="flex size-20 items-center justify-center rounded-full bg-muted text-xl font-semibold"
    >
      {initials}
    </span>
  );
}
