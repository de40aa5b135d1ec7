import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { countLabel, GENRE_TEMPLATES, type GenreTemplate } from "../model/genreTemplates";

/** The "Genre Planning Templates" dialog: one card per template; "Apply Template" hands it over. */
export function GenreTemplateDialog({
  open,
  onOpenChange,
  onApply,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onApply: (template: GenreTemplate) => void;
}) {
  const [chosen, setChosen] = useState<GenreTemplate | null>(null);
  const handleOpenChange = (next: boolean) => {
    if (!next) setChosen(null);
    onOpenChange(next);
  };
  return (
    <Dialog
      open={open}
      onOpenChange={handleOpenChange}
      title="Genre Planning Templates"
      description="Choose a genre template to automatically create suggested characters, arcs, and locations for your book."
      className="max-w-2xl"
    >
      <div role="listbox" aria-label="Genre templates" className="grid gap-3 sm:grid-cols-2">
        {GENRE_TEMPLATES.map((template) => (
          <button
            key={template.genre}
            type="button"
            role="option"
            aria-selected={chosen === template}
            onClick={() => setChosen(template)}
            className={cn(
              "rounded-lg border p-4 text-start transition-colors hover:bg-muted",
              chosen === template ? "border-primary ring-2 ring-primary" : "border-border",
            )}
          >
            <span className="block font-semibold">{template.genre}</span>
            <span className="block text-sm text-muted-foreground">{template.description}</span>
            <span className="mt-2 block text-xs text-muted-foreground">
              {countLabel(template.characters.length, "character")} ·{" "}
              {countLabel(template.arcs.length, "arc")} ·{" "}
              {countLabel(template.locations.length, "location")}
            </span>
          </button>
        ))}
      </div>
      <DialogFooter>
        <Button type="button" variant="outline" onClick={() => handleOpenChange(false)}>
          Cancel
        </Button>
        <Button
          type="button"
          disabled={!chosen}
          onClick={() => {
            if (!chosen) return;
            onApply(chosen);
            handleOpenChange(false);
          }}
        >
          Apply Template
        </Button>
      </DialogFooter>
    </Dialog>
  );
}
