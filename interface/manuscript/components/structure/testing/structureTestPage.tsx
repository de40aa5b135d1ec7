// A page with the structure panel, or the same rows as a plain list, over one book's tree read
// through the real backend client and query cache: the structure benchmark
// (bench/interface/structure.mjs) serves the backend's answers and measures both here. It is
// built only by bench/interface/structure.mjs, never into the program; its entry script makes the
// backend client first.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import "@/core/styles/app.css";
import { structureKeys } from "../../../data/keys";
import type { SectionSummary } from "../../../model/tree";
import { StructurePanel } from "../StructurePanel";
import { CacheHandle, PlainList } from "./PlainList";

export type PageKind = "panel" | "plain";

interface Recording {
  kind: PageKind;
  mountedAt: number;
  /** The tree's row count: the rows the author is to see. */
  rowCount: number;
  /** After-paint times of every frame since the mount, and whether every row was shown in it. */
  frames: { time: number; shown: boolean }[];
  longTasks: { start: number; end: number }[];
}

/** What the benchmark calls in the page. */
export interface StructureBenchApi {
  /** Shows the panel (or the plain list) afresh, with an empty cache, and starts recording. */
  mount(
    kind: PageKind,
    bookId: string,
    expanded: { parts: string[]; chapters: string[] },
    rowCount: number,
  ): void;
  unmount(): void;
  /**
   * From the last of the tree's answers to the first painted frame with every row shown after
   * which no long task ran: the time to interactive after the data arrived, in ms. The plain list
   * shows every row at once; the panel draws the rows on screen, and is shown whole when it
   * holds every row and has drawn all of them that its height shows (see `everyRowShown`).
   */
  interactive(): {
    lastResponse: number;
    interactive: number;
    ms: number;
    longTasks: number;
  } | null;
  /**
   * Arms the next keydown of `key`: its time, to the first painted frame in which `done()` holds,
   * goes into `lastKeyToFrame`. `action` (if any) runs on that keydown.
   */
  armKey(key: string, done: () => boolean, action?: () => void): void;
  lastKeyToFrame: number | null;
  /** The plain list's one-row update: the given section's title changes in the cache. */
  retitle(sectionId: string, title: string): void;
}

declare global {
  interface Window {
    structureBench: StructureBenchApi;
  }
}

function afterPaint(callback: (time: number) => void): void {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => callback(performance.now());
    channel.port2.postMessage(null);
  });
}

const ROWS = '[data-testid="part-row"], [data-testid="chapter-row"], [data-testid="section-row"]';

/**
 * Whether the author sees every row: all `rowCount` rows are in the page (the plain list), or the
 * panel's list holds all of them and the rows it has drawn reach past the bottom of the panel,
 * so every row on screen is there and any other is a scroll away.
 */
function everyRowShown(element: HTMLElement, rowCount: number): boolean {
  const drawn = element.querySelectorAll(ROWS);
  if (drawn.length >= rowCount) return true;
  const list = element.querySelector<HTMLElement>("[data-structure-rows]");
  const scroller = list?.closest("nav");
  if (!list || !scroller || Number(list.dataset.structureRows) < rowCount) return false;
  const last = drawn[drawn.length - 1];
  return (
    last !== undefined &&
    last.getBoundingClientRect().top >= scroller.getBoundingClientRect().bottom
  );
}

export function mountStructureTestPage(element: HTMLElement): void {
  let root: Root | null = null;
  let recording: Recording | null = null;
  let observer: PerformanceObserver | null = null;
  let client: QueryClient | null = null;
  let currentBook = "";

  const recordFrames = (into: Recording) => {
    const next = () =>
      afterPaint((time) => {
        if (recording !== into) return;
        into.frames.push({ time, shown: everyRowShown(element, into.rowCount) });
        next();
      });
    next();
  };

  window.structureBench = {
    lastKeyToFrame: null,
    mount(kind, bookId, expanded, rowCount) {
      this.unmount();
      currentBook = bookId;
      // The browser keeps at most 250 resource entries; a long run of rounds would fill the
      // buffer and the answers of later mounts would never be seen.
      performance.clearResourceTimings();
      const mine: Recording = {
        kind,
        mountedAt: performance.now(),
        rowCount,
        frames: [],
        longTasks: [],
      };
      recording = mine;
      observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          mine.longTasks.push({ start: entry.startTime, end: entry.startTime + entry.duration });
        }
      });
      observer.observe({ type: "longtask" });
      recordFrames(mine);
      const queryClient = new QueryClient({
        defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false } },
      });
      root = createRoot(element);
      root.render(
        <QueryClientProvider client={queryClient}>
          <CacheHandle onReady={(c) => (client = c)} />
          {kind === "panel" ? (
            <div className="h-[100vh] w-64 border-r border-border">
              <StructurePanel
                bookId={bookId}
                canWrite
                selectedSectionId={null}
                onSelectSection={() => {}}
                afterChange={() => {}}
                initiallyExpanded={expanded}
              />
            </div>
          ) : (
            <PlainList bookId={bookId} />
          )}
        </QueryClientProvider>,
      );
    },
    unmount() {
      observer?.disconnect();
      observer = null;
      recording = null;
      client = null;
      root?.unmount();
      root = null;
    },
    interactive() {
      if (!recording) return null;
      const since = recording.mountedAt;
      const answers = performance
        .getEntriesByType("resource")
        .filter((entry) => entry.startTime >= since && entry.name.includes("/rest/v1/"));
      if (answers.length === 0) return null;
      const lastResponse = Math.max(
        ...answers.map((entry) => (entry as PerformanceResourceTiming).responseEnd),
      );
      const busy = recording.longTasks.filter((task) => task.end > lastResponse);
      const quietFrom = Math.max(lastResponse, ...busy.map((task) => task.end));
      // The first frame after the answers and the last long task that shows every row.
      const frame = recording.frames.find((entry) => entry.shown && entry.time >= quietFrom)?.time;
      if (frame === undefined) return null;
      return { lastResponse, interactive: frame, ms: frame - lastResponse, longTasks: busy.length };
    },
    armKey(key, done, action) {
      this.lastKeyToFrame = null;
      const listener = (event: KeyboardEvent) => {
        if (event.key !== key) return;
        document.removeEventListener("keydown", listener, true);
        const start = event.timeStamp;
        action?.();
        const check = () =>
          afterPaint((time) => {
            if (done()) this.lastKeyToFrame = time - start;
            else check();
          });
        check();
      };
      document.addEventListener("keydown", listener, true);
    },
    retitle(sectionId, title) {
      // A cache write, as the panel's drop is.
      client?.setQueryData<SectionSummary[]>(structureKeys.sections(currentBook), (rows) =>
        rows?.map((row) => (row.id === sectionId ? { ...row, title } : row)),
      );
    },
  };
}
