// The strip below the writing area: the day's words on the left, a line of encouragement on the
// right.

/** Shown until an encouragement message of the day arrives. */
export const DEFAULT_STRIP_LINE = "Showing up to write is already a win.";

export function DailyStrip({
  wordsToday,
  isLoading,
  message,
}: {
  wordsToday: number;
  isLoading: boolean;
  /** The day's encouragement message of category "strip", when one has arrived. */
  message?: string | null;
}) {
  return (
    <div
      className="flex items-center justify-between gap-4 border-t border-border px-6 py-2 text-sm text-muted-foreground"
      data-testid="daily-strip"
    >
      <span className="whitespace-nowrap" aria-live="polite">
        {isLoading ? "Loading..." : `Today: ${wordsToday.toLocaleString()} words`}
      </span>
      <span className="truncate italic">{message || DEFAULT_STRIP_LINE}</span>
    </div>
  );
}
