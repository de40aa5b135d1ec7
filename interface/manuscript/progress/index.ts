// The author's progress beside the manuscript: the daily word counter and its strip, section
// versions (automatic rules, "Save Version", history and restore) and book checkpoints.
//
// The section editor wires them like this:
//   const { wordsToday, isLoading } = useDailyWordCounter(sectionId, wordCount);
//   const { createSnapshot } = useAutomaticVersions(sectionId, loadedHtmlOrNull, wordCount);
//   <SectionVersionActions sectionId={sectionId} createSnapshot={createSnapshot}
//                          onRestore={restoreIntoEditor} />
// and reads its section again on the window event SECTIONS_RESTORED_EVENT.
export { useDailyWordCounter, DailyCounter } from "./dailyCounter";
export { editorDay, wordsAddedToday } from "./dailyCount";
export {
  useAutomaticVersions,
  createSnapshotOf,
  type CreateSnapshot,
  type SnapshotOutcome,
} from "./versions";
export { restoreVersion, versionHtml } from "./restore";
export { SectionVersionActions } from "./SectionVersionActions";
export { VersionHistoryDialog } from "./VersionHistoryDialog";
export { BookCheckpointButtons } from "./BookCheckpointButtons";
export { setChallengeProgressRefresher } from "./challenges";
export { addImportToTodaysBaseline } from "./importBaseline";
export { SECTIONS_RESTORED_EVENT } from "./events";
