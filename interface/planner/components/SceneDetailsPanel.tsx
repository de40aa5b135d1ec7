// The details of one scene: status, point of view, location, the scene-craft fields, the
// characters listed in it and the timeline events linked to it. Blank fields are stored as null.
import { useQuery } from "@tanstack/react-query";
import { X } from "lucide-react";
import { useState } from "react";
import { Button } from "@/shared/ui/button";
import { Card } from "@/shared/ui/card";
import { Field, SelectField, TextAreaField } from "@/shared/ui/field";
import { castQuery, locationsQuery, timelineQuery } from "../data/queries";
import { SCENE_STATUSES, type OutlineItem } from "../model/outline";
import { formOf, NONE, sceneUpdates, TEXT_FIELDS, type SceneForm as Form } from "../model/scene";
import { SceneCharacters } from "./SceneCharacters";

export function SceneDetailsPanel({
  bookId,
  scene,
  saving,
  onSave,
  onClose,
}: {
  bookId: string;
  scene: OutlineItem;
  saving: boolean;
  onSave: (updates: Partial<OutlineItem>) => void;
  onClose: () => void;
}) {
  const cast = useQuery(castQuery(bookId));
  const locations = useQuery(locationsQuery(bookId));
  const timeline = useQuery(timelineQuery(bookId));
  const [form, setForm] = useState<Form>(() => formOf(scene));
  const set = (key: keyof Form) => (e: { target: { value: string } }) =>
    setForm({ ...form, [key]: e.target.value });
  const linked = (timeline.data ?? []).filter((e) => e.outline_item_id === scene.id);

  return (
    <Card className="w-full max-w-sm shrink-0 space-y-4 p-4" aria-label="Scene Details">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h3 className="font-semibold">{scene.title}</h3>
          <p className="text-xs text-muted-foreground">Scene Details</p>
        </div>
        <Button size="icon" variant="ghost" aria-label="Close scene details" onClick={onClose}>
          <X />
        </Button>
      </div>
      <SelectField
        id="scene-status"
        label="Status"
        value={form.scene_status}
        onChange={set("scene_status")}
      >
        {SCENE_STATUSES.map((s) => (
          <option key={s.value} value={s.value}>
            {s.label}
          </option>
        ))}
      </SelectField>
      <SelectField
        id="scene-pov"
        label="POV Character"
        value={form.pov_character_id}
        onChange={set("pov_character_id")}
      >
        <option value={NONE}>None</option>
        {(cast.data ?? []).map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </SelectField>
      <SelectField
        id="scene-location"
        label="Location"
        value={form.location_id}
        onChange={set("location_id")}
      >
        <option value={NONE}>None</option>
        {(locations.data ?? []).map((l) => (
          <option key={l.id} value={l.id}>
            {l.name}
          </option>
        ))}
      </SelectField>
      {TEXT_FIELDS.map(([key, label, placeholder]) => (
        <TextAreaField
          key={key}
          id={`scene-${key}`}
          label={label}
          placeholder={placeholder}
          rows={2}
          value={form[key]}
          onChange={set(key)}
        />
      ))}
      <div className="grid grid-cols-2 gap-2">
        <Field
          id="scene-shift-from"
          label="Emotional Shift: From"
          placeholder="Starting emotion"
          value={form.emotional_shift_from}
          onChange={set("emotional_shift_from")}
        />
        <Field
          id="scene-shift-to"
          label="Emotional Shift: To"
          placeholder="Ending emotion"
          value={form.emotional_shift_to}
          onChange={set("emotional_shift_to")}
        />
      </div>
      <div className="flex gap-2">
        <Button onClick={() => onSave(sceneUpdates(form))} disabled={saving}>
          {saving ? "Saving..." : "Save Changes"}
        </Button>
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
      </div>
      <SceneCharacters bookId={bookId} sceneId={scene.id} povCharacterId={scene.pov_character_id} />
      {linked.length > 0 && (
        <div className="space-y-1">
          <h4 className="text-sm font-semibold">Linked Timeline Events</h4>
          <ul className="space-y-1 text-sm">
            {linked.map((e) => (
              <li key={e.id}>
                <span className="font-medium">{e.title}</span>
                {e.event_date && <span className="text-muted-foreground"> · {e.event_date}</span>}
                {e.description && <p className="text-muted-foreground">{e.description}</p>}
              </li>
            ))}
          </ul>
        </div>
      )}
    </Card>
  );
}
