export type AssistantLocation = "EDITOR" | "PLANNER" | "DASHBOARD";

/**
 * Where the assistant's chat button sits on a signed-in screen. The conversation panel arrives
 * with the assistant feature; until then the place is marked but shows nothing.
 */
export function AssistantEntry({ location }: { location: AssistantLocation }) {
  return <div hidden data-assistant-entry={location} />;
}
