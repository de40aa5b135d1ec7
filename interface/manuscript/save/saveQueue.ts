// One save in flight per section. Two saves of one section (the 3 s timer and leaving the
// section, a resend and a change) could otherwise reach the backend out of order and leave the
// older text stored. While one runs, the newest waiting task replaces any other waiting task of
// the same section; the replaced one resolves as "superseded" without running.

export type QueueResult<T> = { status: "done"; value: T } | { status: "superseded" };

interface Waiting {
  task: () => Promise<unknown>;
  resolve: (result: QueueResult<unknown>) => void;
  reject: (error: unknown) => void;
}

interface Lane {
  waiting: Waiting | null;
}

export class SaveQueue {
  private readonly lanes = new Map<string, Lane>();

  /** Runs `task` once nothing else of `key` is in flight, unless a newer task replaces it. */
  submit<T>(key: string, task: () => Promise<T>): Promise<QueueResult<T>> {
    const lane = this.lanes.get(key);
    if (!lane) {
      const fresh: Lane = { waiting: null };
      this.lanes.set(key, fresh);
      return this.run(key, fresh, task);
    }
    return new Promise<QueueResult<T>>((resolve, reject) => {
      lane.waiting?.resolve({ status: "superseded" });
      lane.waiting = {
        task,
        resolve: resolve as (result: QueueResult<unknown>) => void,
        reject,
      };
    });
  }

  /** True while a task of `key` runs or waits. */
  busy(key: string): boolean {
    return this.lanes.has(key);
  }

  private async run<T>(key: string, lane: Lane, task: () => Promise<T>): Promise<QueueResult<T>> {
    try {
      return { status: "done", value: await task() };
    } finally {
      const next = lane.waiting;
      lane.waiting = null;
      if (next) {
        this.run(key, lane, next.task).then(next.resolve, next.reject);
      } else {
        this.lanes.delete(key);
      }
    }
  }
}

/** The queue every save of section text goes through. */
export const sectionSaveQueue = new SaveQueue();
