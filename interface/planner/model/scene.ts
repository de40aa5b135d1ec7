// The scene details form and the columns it writes.
import type { OutlineItem } from "./outline";

export const NONE = "__none__";
export const TEXT_FIELDS = [
  ["scene_goal", "Scene Goal", "What does the POV character want to achieve in this scene?"],
  ["scene_conflict", "Conflict / Opposition", "What stands in the way of the goal?"],
  ["scene_outcome", "Outcome", "What happens? Does the character succeed or fail?"],
] as const;

export type SceneForm = Record<
  | "scene_status"
  | "pov_character_id"
  | "location_id"
  | "scene_goal"
  | "scene_conflict"
  | "scene_outcome"
  | "emotional_shift_from"
  | "emotional_shift_to",
  string
>;

export const formOf = (scene: OutlineItem): SceneForm => ({
  scene_status: scene.scene_status ?? "idea",
  pov_character_id: scene.pov_character_id ?? NONE,
  location_id: scene.location_id ?? NONE,
  scene_goal: scene.scene_goal ?? "",
  scene_conflict: scene.scene_conflict ?? "",
  scene_outcome: scene.scene_outcome ?? "",
  emotional_shift_from: scene.emotional_shift_from ?? "",
  emotional_shift_to: scene.emotional_shift_to ?? "",
});

/** The form as columns: blank text and "None" become null. */
export function sceneUpdates(form: SceneForm): Partial<OutlineItem> {
  const text = (v: string) => (v.trim() === "" ? null : v);
  return {
    scene_status: form.scene_status,
    pov_character_id: form.pov_character_id === NONE ? null : form.pov_character_id,
    location_id: form.location_id === NONE ? null : form.location_id,
    scene_goal: text(form.scene_goal),
    scene_conflict: text(form.scene_conflict),
    scene_outcome: text(form.scene_outcome),
    emotional_shift_from: text(form.emotional_shift_from),
    emotional_shift_to: text(form.emotional_shift_to),
  };
}
