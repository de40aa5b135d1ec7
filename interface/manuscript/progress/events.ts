/**
 * The window event sent after a checkpoint restore rewrote sections of a book (detail:
 * `{ bookId }`), so an open section editor reads its text again instead of saving over it.
 */
export const SECTIONS_RESTORED_EVENT = "calamo:sections-restored";
