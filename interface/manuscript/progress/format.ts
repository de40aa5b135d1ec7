// How versions and checkpoints show their time: "Mar 5, 2025 at 3:07 PM", in the viewer's time
// zone (a test may name another).
export function versionTime(iso: string, timeZone?: string): string {
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return iso;
  const date = new Intl.DateTimeFormat("en-US", {
    month: "short",
    day: "numeric",
    year: "numeric",
    timeZone,
  });
  const time = new Intl.DateTimeFormat("en-US", {
    hour: "numeric",
    minute: "2-digit",
    hour12: true,
    timeZone,
  });
  return `${date.format(when)} at ${time.format(when)}`;
}

/** The longest checkpoint name the backend takes. */
export const MAX_CHECKPOINT_NAME = 200;

/** The name a new checkpoint gets until the author writes another. */
export function defaultCheckpointName(now: Date): string {
  return `Checkpoint of ${versionTime(now.toISOString())}`;
}
