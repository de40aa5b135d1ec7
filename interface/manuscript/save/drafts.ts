// Local drafts of section text: the copy on this device of words not yet known to be saved.
//
// Two stores hold each draft. The localStorage key `draft_section_{sectionId}` ({content,
// timestamp}) is written synchronously, so it is the one that still gets written while a page is
// unloading. It does not survive a crash, though: after a killed Chromium the surviving value was
// 18-34 s old, and in early kills nothing survived. So every draft also goes into an IndexedDB
// journal committed with strict durability (at most 0.9 s lost in the same trials). Reading
// takes the newer of the two.
//
// The journal also remembers, per section, when the last save made from this device began: a
// draft older than that holds nothing the backend lacks.
import { logger } from "@/core/logging";

export interface Draft {
  sectionId: string;
  /** The section's HTML. */
  content: string;
  /** Milliseconds since the epoch when the draft was taken. */
  timestamp: number;
  /** The author who typed it (journal drafts only; resending never crosses accounts). */
  userId?: string | null;
}

export interface DraftJournal {
  /** Keeps a draft; rejects only when neither store could keep it. */
  write(draft: Draft): Promise<void>;
  /** The newest draft of the section in either store, or null. */
  read(sectionId: string): Promise<Draft | null>;
  /** When the last save of the section from this device began, or null. */
  lastSavedAt(sectionId: string): Promise<number | null>;
  /**
   * Records a save that sent `html` and began at `startedAt`, and drops the drafts it covers
   * (those holding `html` or taken before the save began). A newer draft stays.
   */
  markSaved(sectionId: string, html: string, startedAt: number): Promise<void>;
  /** Drops the section's drafts. */
  discard(sectionId: string): Promise<void>;
  /** The user's journal drafts newer than the last save of their section. */
  pending(userId: string): Promise<Draft[]>;
}

export const draftKey = (sectionId: string) => `draft_section_${sectionId}`;

const DB_NAME = "calamo-drafts";
const DRAFTS = "drafts";
const SAVES = "saves";

interface SaveRecord {
  sectionId: string;
  savedAt: number;
}

function readLocal(sectionId: string): Draft | null {
  try {
    const raw = localStorage.getItem(draftKey(sectionId));
    if (raw === null) return null;
    const value = JSON.parse(raw) as { content?: unknown; timestamp?: unknown };
    if (typeof value?.content !== "string" || typeof value.timestamp !== "number") return null;
    return { sectionId, content: value.content, timestamp: value.timestamp };
  } catch (error) {
    logger.warn(`Failed to read ${draftKey(sectionId)}`, { error });
    return null;
  }
}

/** Writes the localStorage copy; false when the browser refused it. Never throws. */
export function writeLocalDraft(draft: Draft): boolean {
  try {
    localStorage.setItem(
      draftKey(draft.sectionId),
      JSON.stringify({ content: draft.content, timestamp: draft.timestamp }),
    );
    return true;
  } catch (error) {
    logger.warn(`Failed to save ${draftKey(draft.sectionId)}`, { error });
    return false;
  }
}

function removeLocal(sectionId: string, keep?: (draft: Draft) => boolean): void {
  try {
    const draft = readLocal(sectionId);
    if (draft && keep?.(draft)) return;
    localStorage.removeItem(draftKey(sectionId));
  } catch (error) {
    logger.warn(`Failed to remove ${draftKey(sectionId)}`, { error });
  }
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB request failed"));
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("IndexedDB transaction failed"));
    tx.onabort = () => reject(tx.error ?? new Error("IndexedDB transaction aborted"));
  });
}

let opening: Promise<IDBDatabase> | null = null;

function openJournal(): Promise<IDBDatabase> {
  if (opening) return opening;
  opening = new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === "undefined") {
      reject(new Error("IndexedDB is not available"));
      return;
    }
    const req = indexedDB.open(DB_NAME, 1);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(DRAFTS))
        db.createObjectStore(DRAFTS, { keyPath: "sectionId" });
      if (!db.objectStoreNames.contains(SAVES))
        db.createObjectStore(SAVES, { keyPath: "sectionId" });
    };
    req.onsuccess = () => {
      const db = req.result;
      // Another tab upgrading the journal: let it, and open again next time.
      db.onversionchange = () => {
        db.close();
        opening = null;
      };
      resolve(db);
    };
    req.onerror = () => reject(req.error ?? new Error("IndexedDB could not be opened"));
  });
  opening.catch(() => {
    opening = null;
  });
  return opening;
}

async function writeTx(stores: string[]): Promise<IDBTransaction> {
  const db = await openJournal();
  // Strict: the commit reaches the disk before it completes, so a draft survives a crash.
  return db.transaction(stores, "readwrite", { durability: "strict" });
}

/** The journal of this browser profile: localStorage plus IndexedDB with strict durability. */
export function browserDraftJournal(): DraftJournal {
  return {
    async write(draft) {
      const local = writeLocalDraft(draft);
      try {
        const tx = await writeTx([DRAFTS]);
        tx.objectStore(DRAFTS).put({ ...draft, userId: draft.userId ?? null });
        await done(tx);
      } catch (error) {
        logger.warn(`Failed to journal ${draftKey(draft.sectionId)}`, { error });
        if (!local) throw error instanceof Error ? error : new Error("The draft was not kept");
      }
    },

    async read(sectionId) {
      const local = readLocal(sectionId);
      let journal: Draft | null = null;
      try {
        const db = await openJournal();
        const tx = db.transaction([DRAFTS], "readonly");
        journal =
          ((await request(tx.objectStore(DRAFTS).get(sectionId))) as Draft | undefined) ?? null;
      } catch (error) {
        logger.warn(`Failed to read the journal of ${draftKey(sectionId)}`, { error });
      }
      if (!journal) return local;
      if (!local) return journal;
      return local.timestamp > journal.timestamp ? local : journal;
    },

    async lastSavedAt(sectionId) {
      try {
        const db = await openJournal();
        const tx = db.transaction([SAVES], "readonly");
        const row = (await request(tx.objectStore(SAVES).get(sectionId))) as SaveRecord | undefined;
        return row?.savedAt ?? null;
      } catch {
        return null;
      }
    },

    async markSaved(sectionId, html, startedAt) {
      const covered = (draft: Draft) => draft.content === html || draft.timestamp <= startedAt;
      removeLocal(sectionId, (draft) => !covered(draft));
      try {
        const tx = await writeTx([DRAFTS, SAVES]);
        const drafts = tx.objectStore(DRAFTS);
        const saves = tx.objectStore(SAVES);
        const draft = (await request(drafts.get(sectionId))) as Draft | undefined;
        if (draft && covered(draft)) drafts.delete(sectionId);
        const previous = (await request(saves.get(sectionId))) as SaveRecord | undefined;
        if (!previous || previous.savedAt < startedAt) saves.put({ sectionId, savedAt: startedAt });
        await done(tx);
      } catch (error) {
        logger.warn(`Failed to record the save of section ${sectionId}`, { error });
      }
    },

    async discard(sectionId) {
      removeLocal(sectionId);
      try {
        const tx = await writeTx([DRAFTS]);
        tx.objectStore(DRAFTS).delete(sectionId);
        await done(tx);
      } catch (error) {
        logger.warn(`Failed to remove the journal of ${draftKey(sectionId)}`, { error });
      }
    },

    async pending(userId) {
      try {
        const db = await openJournal();
        const tx = db.transaction([DRAFTS, SAVES], "readonly");
        const drafts = (await request(tx.objectStore(DRAFTS).getAll())) as Draft[];
        const saves = (await request(tx.objectStore(SAVES).getAll())) as SaveRecord[];
        const savedAt = new Map(saves.map((row) => [row.sectionId, row.savedAt]));
        return drafts.filter(
          (draft) =>
            draft.userId === userId && draft.timestamp > (savedAt.get(draft.sectionId) ?? 0),
        );
      } catch (error) {
        logger.warn("Failed to list the pending drafts", { error });
        return [];
      }
    },
  };
}
