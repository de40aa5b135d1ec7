// "Create Series" from the planner home: the new series' name, description, genre and audience,
// then the offer to create its first book. The first book is created here, with the plan dialog
// set to the new series; skipping opens the series' own page.
import { useState } from "react";
import { useNavigate } from "react-router";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { Field, SelectField, TextAreaField } from "@/shared/ui/field";
import { useCreateSeries } from "../data/queries";
import { SERIES_GENRES } from "../model/series";

const NONE = "__none__";
const EMPTY = { name: "", description: "", genre: "", audience: "" };
const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

export function CreateSeriesDialog({
  userId,
  open,
  onOpenChange,
  onCreateBook,
}: {
  userId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Opens the plan dialog for the first book of the new series. */
  onCreateBook: (seriesId: string) => void;
}) {
  const navigate = useNavigate();
  const create = useCreateSeries(userId);
  const [form, setForm] = useState(EMPTY);
  const [created, setCreated] = useState<string | null>(null);
  const set = (key: keyof typeof EMPTY) => (e: { target: { value: string } }) =>
    setForm({ ...form, [key]: e.target.value });
  const close = () => {
    setForm(EMPTY);
    onOpenChange(false);
  };
  const submit = () =>
    create.mutate(
      {
        name: form.name.trim(),
        description: orNull(form.description),
        genre: form.genre === NONE || form.genre === "" ? null : form.genre,
        target_audience: orNull(form.audience),
      },
      {
        onSuccess: (series) => {
          close();
          setCreated(series.id);
        },
      },
    );

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={(next) => !next && close()}
        busy={create.isPending}
        title="Create New Series"
        description="Create a series to group related books and share world elements like characters and locations."
      >
        <form
          className="space-y-3"
          onSubmit={(e) => {
            e.preventDefault();
            if (form.name.trim() !== "") submit();
          }}
        >
          <Field
            id="series-name"
            label="Series Name *"
            placeholder="Enter series name"
            maxLength={200}
            value={form.name}
            onChange={set("name")}
          />
          <TextAreaField
            id="series-description"
            label="Description"
            placeholder="Describe your series..."
            rows={3}
            value={form.description}
            onChange={set("description")}
          />
          <SelectField id="series-genre" label="Genre" value={form.genre} onChange={set("genre")}>
            <option value="" disabled hidden>
              Select a genre (optional)
            </option>
            <option value={NONE}>None</option>
            {SERIES_GENRES.map((g) => (
              <option key={g} value={g}>
                {g}
              </option>
            ))}
          </SelectField>
          <Field
            id="series-audience"
            label="Target Audience"
            placeholder="e.g., Young Adult, Adult"
            value={form.audience}
            onChange={set("audience")}
          />
          <DialogFooter>
            <Button type="button" variant="outline" disabled={create.isPending} onClick={close}>
              Cancel
            </Button>
            <Button type="submit" disabled={create.isPending || form.name.trim() === ""}>
              {create.isPending ? "Creating..." : "Create Series"}
            </Button>
          </DialogFooter>
        </form>
      </Dialog>
      <Dialog
        open={created !== null}
        onOpenChange={(next) => !next && setCreated(null)}
        title="Create First Book?"
        description="Would you like to create the first book in this series now? You can also add books later from the Books section."
      >
        <DialogFooter>
          <Button
            variant="outline"
            onClick={() => {
              const id = created;
              setCreated(null);
              if (id) void navigate(`/app/series/${id}`);
            }}
          >
            Skip for Now
          </Button>
          <Button
            onClick={() => {
              const id = created;
              setCreated(null);
              if (id) onCreateBook(id);
            }}
          >
            Create Book
          </Button>
        </DialogFooter>
      </Dialog>
    </>
  );
}
