// The panel under a field with the suggestions of one request; the author applies one with a
// click.
import { Check, ChevronDown, ChevronUp, Loader2, X } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";

export function SuggestionPanel({
  suggestions,
  isLoading,
  error,
  onApply,
  onDismiss,
  title = "AI Suggestions",
}: {
  suggestions: readonly { id: string; text: string }[];
  isLoading: boolean;
  error: string | null;
  onApply: (suggestion: { id: string; text: string }) => void;
  onDismiss?: () => void;
  title?: string;
}) {
  const [open, setOpen] = useState(true);
  if (isLoading) {
    return (
      <div className="rounded-md border border-border p-3" role="status">
        <p className="flex items-center gap-2 text-sm font-medium">
          {title}
          <Loader2 className="size-4 animate-spin" aria-hidden="true" />
        </p>
      </div>
    );
  }
  if (error) {
    return (
      <div className="rounded-md border border-destructive p-3" role="alert">
        <p className="text-sm font-medium text-destructive">Error</p>
        <p className="text-sm">{error}</p>
      </div>
    );
  }
  if (suggestions.length === 0) return null;
  return (
    <div className="rounded-md border border-border" data-testid="suggestion-panel">
      <div className="flex items-center gap-2 border-b border-border p-2">
        <p className="text-sm font-medium">{`${title} (${suggestions.length})`}</p>
        <Button
          type="button"
          variant="ghost"
          size="sm"
          className="ml-auto"
          aria-label={open ? "Collapse suggestions" : "Expand suggestions"}
          onClick={() => setOpen((o) => !o)}
        >
          {open ? <ChevronUp aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
        </Button>
        {onDismiss && (
          <Button
            type="button"
            variant="ghost"
            size="sm"
            aria-label="Close suggestions"
            onClick={onDismiss}
          >
            <X aria-hidden="true" />
          </Button>
        )}
      </div>
      {open && (
        <ul className="h-64 space-y-2 overflow-y-auto p-2">
          {suggestions.map((s) => (
            <li key={s.id} className="flex items-start gap-2 rounded bg-muted/50 p-2">
              <p className="flex-1 whitespace-pre-line text-sm">{s.text}</p>
              <Button
                type="button"
                variant="ghost"
                size="sm"
                title="Apply suggestion"
                aria-label="Apply suggestion"
                onClick={() => onApply(s)}
              >
                <Check aria-hidden="true" />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
