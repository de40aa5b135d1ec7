// Section versions: the rules for automatic versions (pure), `createSnapshot`, and the hook that
// keeps the open section's markers and makes its automatic versions.
import { useCallback, useEffect, useRef } from "react";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { capture } from "@/core/telemetry/analytics";
import { messageOf } from "@/shared/errors";
import { progressService, type ProgressService, type SnapshotType } from "./progressService";

export const MILESTONE_STEP = 250;
/** An automatic version is due this long after the last one, if the text changed. */
export const AUTO_VERSION_AFTER_MS = 13 * 60_000;
export const AUTO_VERSION_CHECK_MS = 60_000;

/** The last version of the open section: its text, its word count and when it was made. */
export interface Markers {
  html: string;
  wordCount: number;
  at: number;
}

export function roundedToMilestone(count: number): number {
  return Math.floor(count / MILESTONE_STEP) * MILESTONE_STEP;
}

/** The milestone a count reaches past the last version's count (a multiple of 250), or null. */
export function milestoneReached(lastCount: number, count: number): number | null {
  const before = roundedToMilestone(lastCount);
  const now = roundedToMilestone(count);
  return now > before && now >= MILESTONE_STEP ? now : null;
}

/**
 * Whether an automatic version is due: never for the text of the last version; at once when the
 * count passes a multiple of 250 over the last version's; on the 60 s clock also when 13 minutes
 * have passed since the last version.
 */
export function autoVersionDue(
  markers: Markers,
  html: string,
  wordCount: number,
  now: number,
  onClock: boolean,
): boolean {
  if (html === markers.html) return false;
  if (milestoneReached(markers.wordCount, wordCount) !== null) return true;
  return onClock && now - markers.at >= AUTO_VERSION_AFTER_MS;
}

/** "saved": a version was stored; "skipped": nothing to store; "failed": the store failed. */
export type SnapshotOutcome = "saved" | "skipped" | "failed";

type VersionService = Pick<ProgressService, "insertVersion">;

/**
 * Makes one version of a section and moves the markers to it. Nothing is made without text, and
 * an automatic version is not made of the last version's text. After a stored version:
 * "manuscript_snapshot_created", "writing_milestone_reached" when it passes a multiple of 250,
 * and for a manual version "Version saved". A failure is logged; a manual one also shows "Error"
 * with the message (automatic versions fail silently).
 */
export async function createSnapshotOf(
  sectionId: string | null,
  type: SnapshotType,
  html: string,
  wordCount: number,
  markers: { current: Markers | null },
  service: VersionService = progressService,
  now: () => number = Date.now,
): Promise<SnapshotOutcome> {
  if (!sectionId || html === "") return "skipped";
  if (type === "auto" && markers.current && html === markers.current.html) return "skipped";
  try {
    await service.insertVersion(sectionId, html, wordCount, type);
  } catch (error) {
    logger.error("Error creating snapshot:", error);
    if (type === "manual") {
      notify.error("Error", { description: messageOf(error, "Failed to save version") });
    }
    return "failed";
  }
  const milestone = milestoneReached(markers.current?.wordCount ?? 0, wordCount);
  markers.current = { html, wordCount, at: now() };
  capture("manuscript_snapshot_created", { snapshot_type: type, word_count: wordCount });
  if (milestone !== null) {
    capture("writing_milestone_reached", {
      milestone_type: "section_250_words",
      milestone_words: milestone,
    });
  }
  if (type === "manual") {
    notify.success("Version saved", { description: "Manual snapshot created successfully" });
  }
  return "saved";
}

export type CreateSnapshot = (
  type: SnapshotType,
  html?: string,
  wordCount?: number,
) => Promise<SnapshotOutcome>;

/**
 * The open section's versions. `html` is null until the section's text has loaded (and again
 * while another section loads); then the markers are set to it and no version is made. While
 * the section is open: an automatic version as soon as the count passes a multiple of 250, and on
 * the 60 s clock whenever one is due; when the author leaves the section (another section, or
 * the editor closes), an automatic version of the last text it showed.
 */
export function useAutomaticVersions(
  sectionId: string | null,
  html: string | null,
  wordCount: number,
  service: VersionService = progressService,
): { createSnapshot: CreateSnapshot } {
  // One box of markers per opened section, so that a version of a section being left (still on
  // its way) never moves the markers of the next one.
  const box = useRef<{ sectionId: string | null; current: Markers | null }>({
    sectionId: null,
    current: null,
  });
  const latest = useRef({ sectionId, html, wordCount });
  // First of the effects, so the ones below and later event handlers see this render's values.
  useEffect(() => {
    latest.current = { sectionId, html, wordCount };
  });
  // Tells the open section's effect the text it shows now.
  const lastShown = useRef<((html: string, wordCount: number) => void) | null>(null);

  const createSnapshot = useCallback<CreateSnapshot>(
    (type, text, count) => {
      const now = latest.current;
      const markers = box.current;
      if (markers.sectionId !== now.sectionId) return Promise.resolve("skipped");
      return createSnapshotOf(
        now.sectionId,
        type,
        text ?? now.html ?? "",
        count ?? now.wordCount,
        markers,
        service,
      );
    },
    [service],
  );

  useEffect(() => {
    const markers = { sectionId, current: null as Markers | null };
    box.current = markers;
    if (!sectionId) return;
    // The last text this section showed, for the version made when it is left.
    let shown: { html: string; wordCount: number } | null = null;
    const clock = setInterval(() => {
      const now = latest.current;
      if (now.sectionId !== sectionId || now.html === null || !markers.current) return;
      if (autoVersionDue(markers.current, now.html, now.wordCount, Date.now(), true)) {
        void createSnapshotOf(sectionId, "auto", now.html, now.wordCount, markers, service);
      }
    }, AUTO_VERSION_CHECK_MS);
    lastShown.current = (text, count) => {
      shown = { html: text, wordCount: count };
    };
    return () => {
      clearInterval(clock);
      lastShown.current = null;
      if (shown && markers.current) {
        void createSnapshotOf(sectionId, "auto", shown.html, shown.wordCount, markers, service);
      }
    };
  }, [sectionId, service]);

  useEffect(() => {
    const markers = box.current;
    if (!sectionId || html === null || markers.sectionId !== sectionId) return;
    lastShown.current?.(html, wordCount);
    if (!markers.current) {
      markers.current = { html, wordCount, at: Date.now() };
      return;
    }
    if (autoVersionDue(markers.current, html, wordCount, Date.now(), false)) {
      void createSnapshotOf(sectionId, "auto", html, wordCount, markers, service);
    }
  }, [sectionId, html, wordCount, service]);

  return { createSnapshot };
}
