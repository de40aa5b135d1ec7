// The frame and fields the sign-in, sign-up and password screens share.

import type { ComponentProps, ReactNode } from "react";
import { cn } from "@/shared/ui/cn";

export function AuthFrame({
  title,
  subtitle,
  topLink,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  topLink?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="flex min-h-screen items-center justify-center bg-background p-6">
      <div className="w-full max-w-md space-y-6">
        {topLink && <div className="text-sm">{topLink}</div>}
        <div className="rounded-lg border border-border bg-card p-8 shadow-sm">
          <div className="mb-6 space-y-2 text-center">
            <h1 className="font-serif text-3xl font-bold">{title}</h1>
            {subtitle && <p className="text-muted-foreground">{subtitle}</p>}
          </div>
          {children}
        </div>
      </div>
    </div>
  );
}

export function Field({
  id,
  label,
  className,
  ...input
}: ComponentProps<"input"> & { id: string; label: string }) {
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <input
        id={id}
        className={cn(
          "flex h-10 w-full rounded-md border border-input bg-background px-3 py-2 text-sm",
          "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50",
          className,
        )}
        {...input}
      />
    </div>
  );
}
