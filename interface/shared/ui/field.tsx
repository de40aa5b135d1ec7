import type { ComponentProps, ReactNode } from "react";
import { cn } from "./cn";

/** The look of every text input, text area and select. */
const inputStyle =
  "w-full rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50";

/** A one-line text input in the program's look. */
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

interface Labelled {
  id: string;
  label: ReactNode;
  /** A line of help under the control. */
  hint?: ReactNode;
  /** What is wrong with the value; marks the control invalid. */
  error?: ReactNode;
}

/** The frame of every labelled control: label, control, then its hint and error. */
function LabelledControl({
  id,
  label,
  hint,
  error,
  control,
}: Labelled & {
  control: (described: {
    "aria-invalid": true | undefined;
    "aria-describedby": string | undefined;
  }) => ReactNode;
}) {
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const describedBy = [hint ? hintId : null, error ? errorId : null].filter(Boolean).join(" ");
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {control({
        "aria-invalid": error ? true : undefined,
        "aria-describedby": describedBy || undefined,
      })}
      {hint && (
        <p id={hintId} className="text-xs text-muted-foreground">
          {hint}
        </p>
      )}
      {error && (
        <p id={errorId} className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

/** A labelled text input, with its hint and its error under it when there are. */
export function Field({ id, label, hint, error, ...input }: ComponentProps<"input"> & Labelled) {
  return (
    <LabelledControl
      id={id}
      label={label}
      hint={hint}
      error={error}
      control={(described) => <TextField id={id} {...described} {...input} />}
    />
  );
}

/** A labelled text area, with its hint and its error under it when there are. */
export function TextAreaField({
  id,
  label,
  hint,
  error,
  ...textArea
}: ComponentProps<"textarea"> & Labelled) {
  return (
    <LabelledControl
      id={id}
      label={label}
      hint={hint}
      error={error}
      control={(described) => <TextArea id={id} {...described} {...textArea} />}
    />
  );
}

/** A labelled drop-down list, with its hint and its error under it when there are. */
export function SelectField({
  id,
  label,
  hint,
  error,
  ...select
}: ComponentProps<"select"> & Labelled) {
  return (
    <LabelledControl
      id={id}
      label={label}
      hint={hint}
      error={error}
      control={(described) => <Select id={id} {...described} {...select} />}
    />
  );
}
