import type { ComponentProps, ReactNode } from "react";
import { cn } from "./cn";

/** A one-line text input in the program's look. */
/** The look of every text input, text area and select. */
const inputStyle =
  "w-full rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50";

export function TextField({ className, ...props }: ComponentProps<"input">) {
  return <input className={cn("flex h-10", inputStyle, className)} {...props} />;
}

/** A multi-line text input. */
export function TextArea({ className, ...props }: ComponentProps<"textarea">) {
  return <textarea className={cn(inputStyle, className)} {...props} />;
}

/** A drop-down list of the browser's own, in the program's look. */
export function Select({ className, ...props }: ComponentProps<"select">) {
  return <select className={cn(inputStyle, className)} {...props} />;
}

/** A labelled text input, with its error under it when there is one. */
export function Field({
  id,
  label,
  error,
  ...input
}: ComponentProps<"input"> & { id: string; label: ReactNode; error?: ReactNode }) {
  const errorId = `${id}-error`;
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <TextField
        id={id}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
        {...input}
      />
      {error && (
        <p id={errorId} className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}
