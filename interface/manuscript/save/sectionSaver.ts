// The save state machine of one open section: the 3 s server save, the local draft written at
// most 500 ms after the first unsaved change, the 500 ms title save, the save state and the resend
// after a lost connection. Nothing here knows React; SectionPane drives it.
//
// Every save is tried, whatever the browser says about the network (in the desktop program the
// backend runs in the same process), and judged by its result. Saves of one section go through
// the section's queue, so an older text can never land after a newer one.
import { isNetworkError } from "@/shared/errors/recognisers";
import { messageOf } from "@/shared/errors/messageOf";
import type { DraftJournal } from "./drafts";
import { isBlankText } from "./recovery";
import type { SaveQueue } from "./saveQueue";

export type SaveState = "idle" | "saving" | "saved" | "offline" | "error";

export const SERVER_SAVE_DELAY_MS = 3000;
// Half a second, so that a crash never costs more than a second of typing: the draft's own write
// (IndexedDB with strict durability) takes the rest.
export const DRAFT_DELAY_MS = 500;
export const TITLE_SAVE_DELAY_MS = 500;
export const SAVED_TO_IDLE_MS = 2000;
export const ERROR_TO_IDLE_MS = 3000;
/** While offline, the pending text is tried again this often (besides the browser's "online"). */
export const OFFLINE_RETRY_MS = 10_000;

export interface SaverBackend {
  updateContent(
    sectionId: string,
    html: string,
    wordCount: number,
    updatedAt: string,
  ): Promise<void>;
  updateTitle(sectionId: string, title: string): Promise<void>;
}

export interface SaverNotices {
  error(title: string, description: string): void;
  success(title: string, description: string): void;
}

export interface SaverOptions {
  sectionId: string;
  userId: string | null;
  backend: SaverBackend;
  journal: DraftJournal;
  queue: SaveQueue;
  notices: SaverNotices;
  countWords: (html: string) => number;
  /** After every successful save of the text (the workspace re-reads the book). */
  afterSave?: () => void;
  now?: () => number;
}

export type SaveOutcome = "saved" | "unchanged" | "offline" | "error" | "superseded";

const NOT_KEPT =
  "Your latest words could not be saved, and this device refused to keep a copy. Keep this window open; they will be saved when the connection is back.";

export class SectionSaver {
  readonly sectionId: string;
  private readonly options: SaverOptions;
  private readonly now: () => number;

  private state: SaveState = "idle";
  private readonly listeners = new Set<() => void>();

  /** The text and count the editor holds now. */
  private latest: { html: string; count: number } | null = null;
  /** The text the backend is known to hold. */
  private lastSaved: string | null = null;
  /** The newest text a save was attempted for; differs from lastSaved while it is pending. */
  private lastHandled: string | null = null;
  private lastSavedTitle: string | null = null;
  private latestTitle: string | null = null;

  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private draftTimer: ReturnType<typeof setTimeout> | null = null;
  private titleTimer: ReturnType<typeof setTimeout> | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;

  constructor(options: SaverOptions) {
    this.options = { ...options };
    this.sectionId = options.sectionId;
    this.now = options.now ?? Date.now;
  }

  /** Replaces the callback run after every successful save. */
  setAfterSave(afterSave: (() => void) | undefined): void {
    this.options.afterSave = afterSave;
  }

  // ---- state ----

  saveState = (): SaveState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private setState(state: SaveState): void {
    this.clear("idleTimer");
    this.state = state;
    this.listeners.forEach((listener) => listener());
    const back = state === "saved" ? SAVED_TO_IDLE_MS : state === "error" ? ERROR_TO_IDLE_MS : 0;
    if (back > 0) {
      this.idleTimer = setTimeout(() => {
        this.idleTimer = null;
        this.state = "idle";
        this.listeners.forEach((listener) => listener());
      }, back);
    }
  }

  private clear(
    name: "saveTimer" | "draftTimer" | "titleTimer" | "idleTimer" | "retryTimer",
  ): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }

  /** The text the editor holds, as last reported. */
  currentHtml(): string | null {
    return this.latest?.html ?? null;
  }

  /** True while text the editor holds has not reached the backend. */
  hasUnsavedText(): boolean {
    return this.latest !== null && this.latest.html !== this.lastSaved;
  }

  // ---- the operations ----

  /** Takes the text and title as saved, sets "idle" and cancels the return to idle. */
  resetSavedState(html: string, title: string): void {
    this.lastSaved = html;
    this.lastHandled = html;
    this.lastSavedTitle = title;
    this.latestTitle = title;
    this.latest = { html, count: this.options.countWords(html) };
    this.clear("idleTimer");
    this.clear("retryTimer");
    this.state = "idle";
    this.listeners.forEach((listener) => listener());
  }

  /**
   * A change of the text: restarts the 3 s server save; the draft is written 500 ms after the
   * first change that is not yet drafted (not restarted by later keystrokes, so an author who
   * never pauses still gets a draft every half second).
   */
  debouncedSave(html: string, count: number): void {
    if (this.closed) return;
    this.latest = { html, count };
    this.clear("saveTimer");
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      const latest = this.latest;
      if (latest) void this.saveSection(latest.html, latest.count);
    }, SERVER_SAVE_DELAY_MS);
    if (this.draftTimer === null && html !== this.lastSaved) {
      this.draftTimer = setTimeout(() => {
        this.draftTimer = null;
        void this.writeDraft();
      }, DRAFT_DELAY_MS);
    }
  }

  /** Saves now. Resolves with what became of it; never rejects. */
  async saveSection(html: string, count: number, { force = false } = {}): Promise<SaveOutcome> {
    if (!force && html === this.lastSaved) return "unchanged";
    this.latest = this.latest?.html === html ? this.latest : { html, count };
    this.lastHandled = html;
    this.clear("retryTimer");
    this.setState("saving");
    const startedAt = this.now();
    let result;
    try {
      result = await this.options.queue.submit(this.sectionId, async () => {
        // A save that waited may have been overtaken by one that already stored this text.
        if (!force && html === this.lastSaved) return "unchanged" as const;
        await this.options.backend.updateContent(
          this.sectionId,
          html,
          count,
          new Date(startedAt).toISOString(),
        );
        return "saved" as const;
      });
    } catch (error) {
      return this.failed(html, error);
    }
    if (result.status === "superseded") return "superseded";
    if (result.value === "unchanged") {
      if (this.state === "saving") this.setState("idle");
      return "unchanged";
    }
    this.lastSaved = html;
    void this.options.journal.markSaved(this.sectionId, html, startedAt);
    // A newer text queued behind this one keeps the indicator at "saving".
    if (!this.options.queue.busy(this.sectionId)) this.setState("saved");
    this.options.afterSave?.();
    return "saved";
  }

  private async failed(html: string, error: unknown): Promise<SaveOutcome> {
    // The draft holds the newest text: the editor may have moved on while this save was out.
    const kept = await this.writeDraft(this.latest?.html ?? html);
    const offline =
      isNetworkError(error) || (typeof navigator !== "undefined" && navigator.onLine === false);
    if (!kept) {
      // The text is in the editor only: say so, whatever the reason of the failure.
      this.setState("error");
      this.options.notices.error("Error saving", NOT_KEPT);
      if (offline) this.scheduleRetry();
      return "error";
    }
    if (offline) {
      this.setState("offline");
      this.scheduleRetry();
      return "offline";
    }
    this.setState("error");
    this.options.notices.error("Error saving", messageOf(error, "Failed to save section"));
    return "error";
  }

  private scheduleRetry(): void {
    if (this.closed) return;
    this.clear("retryTimer");
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.resendAfterOffline();
    }, OFFLINE_RETRY_MS);
  }

  /**
   * The network is back (the browser said so, or a retry is due): sends the pending text again
   * and, once it is stored, says so.
   */
  async resendAfterOffline(): Promise<SaveOutcome> {
    if (this.closed && !this.hasUnsavedText()) return "unchanged";
    const pending = this.latest && this.latest.html !== this.lastSaved ? this.latest : null;
    if (!pending || this.lastHandled === null) return "unchanged";
    const outcome = await this.saveSection(pending.html, this.options.countWords(pending.html), {
      force: true,
    });
    if (outcome === "saved") {
      this.options.notices.success("Back online", "All changes synced to cloud.");
    }
    return outcome;
  }

  /** Writes the title when it differs from the last saved one. */
  async saveSectionTitle(title: string): Promise<boolean> {
    this.latestTitle = title;
    if (title === this.lastSavedTitle) return true;
    try {
      await this.options.backend.updateTitle(this.sectionId, title);
      this.lastSavedTitle = title;
      return true;
    } catch (error) {
      this.options.notices.error("Error saving title", messageOf(error, "Failed to save title"));
      return false;
    }
  }

  debouncedSaveTitle(title: string): void {
    if (this.closed) return;
    this.latestTitle = title;
    this.clear("titleTimer");
    this.titleTimer = setTimeout(() => {
      this.titleTimer = null;
      void this.saveSectionTitle(title);
    }, TITLE_SAVE_DELAY_MS);
  }

  // ---- drafts ----

  /** Writes the draft of `html` (default: the editor's text); false when nothing kept it. */
  async writeDraft(html = this.latest?.html): Promise<boolean> {
    this.clear("draftTimer");
    if (html === undefined || html === this.lastSaved) return true;
    try {
      await this.options.journal.write({
        sectionId: this.sectionId,
        content: html,
        timestamp: this.now(),
        userId: this.options.userId,
      });
      return true;
    } catch {
      return false;
    }
  }

  // ---- leaving ----

  /**
   * The section is left (another one opens, the editor closes, the window closes): the timers
   * stop, and what is pending is written at once: the draft, the text and the title. Resolves
   * when the saves have finished.
   */
  async leave(): Promise<void> {
    this.closed = true;
    this.clear("idleTimer");
    await this.flush();
    // A save that failed offline keeps its retry; nothing else runs for a closed section.
    if (!this.hasUnsavedText()) this.clear("retryTimer");
  }

  /**
   * Writes what is pending now, without waiting for the timers (the window is closing): the
   * draft, the text and the title. Resolves when the saves have finished.
   */
  async flush(): Promise<void> {
    this.clear("saveTimer");
    this.clear("draftTimer");
    this.clear("titleTimer");
    const jobs: Promise<unknown>[] = [];
    const title = this.latestTitle;
    if (title !== null && title !== this.lastSavedTitle) jobs.push(this.saveSectionTitle(title));
    const latest = this.latest;
    if (latest && !isBlankText(latest.html) && latest.html !== this.lastSaved) {
      jobs.push(
        this.writeDraft(latest.html).then(() => this.saveSection(latest.html, latest.count)),
      );
    }
    await Promise.all(jobs);
  }

  /** Stops every timer without saving (tests and teardown after leave). */
  dispose(): void {
    this.closed = true;
    this.clear("saveTimer");
    this.clear("draftTimer");
    this.clear("titleTimer");
    this.clear("idleTimer");
    this.clear("retryTimer");
  }
}
