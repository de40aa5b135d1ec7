// The day's word count of one signed-in author while the editor is open: starting the day,
// updating it (with the roll-over past midnight in New York) and the hook with its timers.
import { useCallback, useEffect, useRef, useState } from "react";
import { logger } from "@/core/logging";
import { useSignedInUser } from "@/core/session";
import {
  baselineOf,
  editorDay,
  storedBaseline,
  wordsAddedToday,
  type Baseline,
} from "./dailyCount";
import { refreshChallengeProgress } from "./challenges";
import { progressService, type ProgressService } from "./progressService";

export const UPDATE_AFTER_CHANGE_MS = 2000;
export const UPDATE_AFTER_OPEN_MS = 500;
export const UPDATE_CLOCK_MS = 30_000;

type CounterService = Pick<
  ProgressService,
  "readCurrentCounts" | "readDay" | "startDay" | "writeDay"
>;

/**
 * One author's day. Updates never overlap: one asked for while another runs follows it, so the
 * last write carries the latest counts.
 */
export class DailyCounter {
  day: string | null = null;
  baseline: Baseline | null = null;
  /** When the last update succeeded (milliseconds), 0 before. */
  lastUpdate = 0;
  private starting: Promise<void> | null = null;
  private running: Promise<void> | null = null;
  private again = false;
  private stopped = false;

  constructor(
    private readonly userId: string,
    private readonly service: CounterService,
    private readonly onTotal: (total: number) => void,
    private readonly now: () => Date = () => new Date(),
  ) {}

  get started(): boolean {
    return this.baseline !== null;
  }

  /** Starting the day: the stored row's baseline and total, or a new row from the current counts. */
  start(): Promise<void> {
    this.starting ??= this.startDay().catch((error: unknown) => {
      logger.error("Error initializing daily tracking:", error);
      // The next update tries again.
      this.starting = null;
    });
    return this.starting;
  }

  private async startDay(): Promise<void> {
    const day = editorDay(this.now());
    const row = await this.service.readDay(this.userId, day);
    if (row) {
      const stored = storedBaseline(row.baseline_word_counts);
      this.baseline = stored ?? baselineOf(await this.service.readCurrentCounts(this.userId));
      this.day = day;
      this.show(row.words_written ?? 0);
      return;
    }
    await this.newDay(day);
  }

  private async newDay(day: string): Promise<void> {
    const baseline = baselineOf(await this.service.readCurrentCounts(this.userId));
    await this.service.startDay(this.userId, day, baseline);
    this.baseline = baseline;
    this.day = day;
    this.show(0);
  }

  /** Updating the day (after the day has started; waits for it to start). */
  update(): Promise<void> {
    if (this.running) {
      this.again = true;
      return this.running;
    }
    this.running = (async () => {
      do {
        this.again = false;
        try {
          await this.start();
          if (this.started && !this.stopped) await this.updateOnce();
        } catch (error) {
          logger.error("Error updating daily record:", error);
        }
      } while (this.again && !this.stopped);
      this.running = null;
    })();
    return this.running;
  }

  private async updateOnce(): Promise<void> {
    const day = editorDay(this.now());
    if (day !== this.day) {
      // The editor stayed open past midnight in New York: a new day with a new baseline.
      await this.newDay(day);
      this.lastUpdate = this.now().getTime();
      return;
    }
    // Sections added to the stored baseline since it was read (an import in another window)
    // join the one held here; nothing already held changes.
    const row = await this.service.readDay(this.userId, day);
    const stored = row ? storedBaseline(row.baseline_word_counts) : null;
    const baseline = stored
      ? { ...stored, ...(this.baseline as Baseline) }
      : (this.baseline as Baseline);
    this.baseline = baseline;
    const counts = await this.service.readCurrentCounts(this.userId);
    const { total, breakdown } = wordsAddedToday(counts, baseline);
    await this.service.writeDay(this.userId, day, total, baseline, breakdown);
    this.lastUpdate = this.now().getTime();
    this.show(total);
  }

  private show(total: number): void {
    if (this.stopped) return;
    this.onTotal(total);
    if (total > 0) refreshChallengeProgress(this.userId);
  }

  /** The editor went away: later answers change nothing on screen. */
  stop(): void {
    this.stopped = true;
  }
}

/**
 * The day's words for the daily strip, kept current while the editor is open: updated 2 s after
 * the open section's word count last changed (once the day has started), 500 ms after a section
 * opens, and on a 30 s clock when 30 s have passed since the last update. Failures are logged
 * and keep the last total.
 */
export function useDailyWordCounter(
  sectionId: string | null,
  wordCount: number,
  service: CounterService = progressService,
): { wordsToday: number; isLoading: boolean; refresh: () => void } {
  const user = useSignedInUser();
  const userId = user?.id ?? null;
  const [wordsToday, setWordsToday] = useState(0);
  // The user whose day has started (or failed to); loading until it is the signed-in one.
  const [startedFor, setStartedFor] = useState<string | null>(null);
  const counter = useRef<DailyCounter | null>(null);

  useEffect(() => {
    if (!userId) return;
    const c = new DailyCounter(userId, service, setWordsToday);
    counter.current = c;
    void c.start().finally(() => {
      if (counter.current === c) setStartedFor(userId);
    });
    const clock = setInterval(() => {
      if (c.started && Date.now() - c.lastUpdate >= UPDATE_CLOCK_MS) void c.update();
    }, UPDATE_CLOCK_MS);
    return () => {
      c.stop();
      clearInterval(clock);
      if (counter.current === c) counter.current = null;
    };
  }, [userId, service]);

  useEffect(() => {
    if (!sectionId) return;
    const timer = setTimeout(() => void counter.current?.update(), UPDATE_AFTER_OPEN_MS);
    return () => clearTimeout(timer);
  }, [sectionId, userId]);

  useEffect(() => {
    const c = counter.current;
    if (!c?.started) return;
    const timer = setTimeout(() => void c.update(), UPDATE_AFTER_CHANGE_MS);
    return () => clearTimeout(timer);
  }, [wordCount]);

  // Without a signed-in user nothing loads; while the stored session is read, it is loading.
  const isLoading = user === undefined || (userId !== null && startedFor !== userId);
  // After a save: the counts just stored, rather than those read before the save landed.
  const refresh = useCallback(() => {
    if (counter.current?.started) void counter.current.update();
  }, []);
  return { wordsToday, isLoading, refresh };
}
