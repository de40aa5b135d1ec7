// "Characters in Scene": the characters listed in one scene beside its point-of-view character,
// with the dialog that adds some of the rest of the cast and the confirmation that removes one.
import { useQuery } from "@tanstack/react-query";
import { Plus, X } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { castQuery, sceneCastQuery, useSceneCastMutations } from "../data/queries";
import type { NamedRow } from "../data/plannerService";

export function SceneCharacters({
  bookId,
  sceneId,
  povCharacterId,
}: {
  bookId: string;
  sceneId: string;
  povCharacterId: string | null;
}) {
  const cast = useQuery(castQuery(bookId));
  const inScene = useQuery(sceneCastQuery(bookId, sceneId));
  const { add, remove } = useSceneCastMutations(bookId, sceneId);
  const [adding, setAdding] = useState(false);
  const [chosen, setChosen] = useState<string[]>([]);
  const [toRemove, setToRemove] = useState<NamedRow | null>(null);
  const listed = inScene.data ?? [];
  const available = (cast.data ?? []).filter(
    (c) => c.id !== povCharacterId && !listed.some((l) => l.id === c.id),
  );
  const closeAdd = () => {
    setAdding(false);
    setChosen([]);
  };

  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between">
        <h4 className="text-sm font-semibold">Characters in Scene</h4>
        <Button
          size="sm"
          variant="outline"
          disabled={available.length === 0}
          onClick={() => setAdding(true)}
        >
          <Plus aria-hidden="true" />
          Add
        </Button>
      </div>
      {inScene.isPending ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : listed.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          {(cast.data ?? []).length === 0
            ? "No characters yet. Add characters in the Characters section."
            : "No characters in this scene yet."}
        </p>
      ) : (
        <ul className="flex flex-wrap gap-2" aria-label="Characters in Scene">
          {listed.map((c) => (
            <li
              key={c.id}
              className="flex items-center gap-1 rounded-full border border-border py-0.5 pl-3 pr-1 text-sm"
            >
              {c.name}
              <Button
                size="icon"
                variant="ghost"
                className="size-6"
                aria-label={`Remove ${c.name} from the scene`}
                onClick={() => setToRemove(c)}
              >
                <X />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Dialog
        open={adding}
        onOpenChange={(open) => !open && closeAdd()}
        busy={add.isPending}
        title="Add Characters to Scene"
        description="Choose the characters who appear in this scene."
      >
        <fieldset className="max-h-64 space-y-2 overflow-y-auto text-sm" disabled={add.isPending}>
          <legend className="sr-only">Characters</legend>
          {available.map((c) => (
            <label key={c.id} className="flex items-center gap-2">
              <input
                type="checkbox"
                checked={chosen.includes(c.id)}
                onChange={(e) =>
                  setChosen(
                    e.target.checked ? [...chosen, c.id] : chosen.filter((id) => id !== c.id),
                  )
                }
              />
              {c.name}
            </label>
          ))}
        </fieldset>
        <DialogFooter>
          <Button variant="outline" disabled={add.isPending} onClick={closeAdd}>
            Cancel
          </Button>
          <Button
            disabled={add.isPending || chosen.length === 0}
            onClick={() => add.mutate(chosen, { onSuccess: closeAdd })}
          >
            {add.isPending ? "Adding..." : "Add"}
          </Button>
        </DialogFooter>
      </Dialog>
      <Dialog
        open={toRemove !== null}
        onOpenChange={(open) => !open && setToRemove(null)}
        busy={remove.isPending}
        title="Remove Character"
        description={`Remove ${toRemove?.name ?? "this character"} from this scene?`}
      >
        <DialogFooter>
          <Button variant="outline" disabled={remove.isPending} onClick={() => setToRemove(null)}>
            Cancel
          </Button>
          <Button
            variant="destructive"
            disabled={remove.isPending}
            onClick={() =>
              toRemove && remove.mutate(toRemove.id, { onSuccess: () => setToRemove(null) })
            }
          >
            Remove
          </Button>
        </DialogFooter>
      </Dialog>
    </div>
  );
}
