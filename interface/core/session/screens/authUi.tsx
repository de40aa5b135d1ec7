// The frame and fields the sign-in, sign-up and password screens share.

import type { ReactNode } from "react";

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

/** The labelled input of these screens: the program's one field. */
export { Field } from "@/shared/ui/field";
