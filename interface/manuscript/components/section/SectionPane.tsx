// The open section: its header (title, status, words, save state), the chapter bar, the text in
// the rich-text editor with autosave and local drafts, and the daily strip. The save module
// (../../save) does the saving; this component loads the section, recovers unsaved words and
// connects the editor, the window and the network to it.
import { Suspense, useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { SectionReviewAction } from "@/assistant";
import { registerPendingWork } from "@/core/host/pendingWork";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { cn } from "@/shared/ui/cn";
import { countWords } from "../../model/countWords";
import { sectionContentToHtml } from "../../model/content";
import {
  fetchChapterPurpose,
  fetchSection,
  updateSectionContent,
  updateSectionStatus,
  updateSectionTitle,
} from "../../data/sectionEditor";
import { browserDraftJournal } from "../../save/drafts";
import { decideRecovery, isBlankText } from "../../save/recovery";
import { sectionSaveQueue } from "../../save/saveQueue";
import { SectionSaver } from "../../save/sectionSaver";
import { keepStoredTextAsVersion } from "../../save/versions";
import {
  SECTIONS_RESTORED_EVENT,
  SectionVersionActions,
  useAutomaticVersions,
  useDailyWordCounter,
} from "../../progress";
import { SECTION_STATUS_EVENT } from "../structure/tint";
import { ChapterBar } from "./ChapterBar";
import {
  LazySectionEditor,
  type PreparedReplacements,
  type SectionEditorHandle,
  type TextReplacement,
} from "./editorLoader";
import { DailyStrip, FirstProjectCoaching } from "./Encouragement";
import { useEncouragementToast } from "./encouragementToast";
import { SectionHeader } from "./SectionHeader";
import { openSections, resendPendingDraftsNow } from "./resend";

export interface SectionPaneProps {
  sectionId: string;
  bookId: string;
  userId: string | null;
  canWrite: boolean;
  focusMode: boolean;
  isFirstProject: boolean;
  /** After every successful save (the workspace re-reads the book silently). */
  afterSave: () => void;
}

interface Loaded {
  /** The text the editor starts from (the stored one, or recovered words). */
  initialHtml: string;
  storedHtml: string;
  title: string;
  status: string;
  chapterId: string | null;
  storedWords: number;
  recovered: boolean;
}

const CLEARED: Loaded = {
  initialHtml: "",
  storedHtml: "",
  title: "",
  status: "draft",
  chapterId: null,
  storedWords: 0,
  recovered: false,
};

const journal = browserDraftJournal();
const scrollKey = (sectionId: string) => `scroll_section_${sectionId}`;

function writeScroll(sectionId: string, offset: number): void {
  try {
    localStorage.setItem(scrollKey(sectionId), JSON.stringify(offset));
  } catch (error) {
    logger.warn(`Failed to save ${scrollKey(sectionId)}`, { error });
  }
}

function readScroll(sectionId: string): number | null {
  try {
    const raw = localStorage.getItem(scrollKey(sectionId));
    const value: unknown = raw === null ? null : JSON.parse(raw);
    return typeof value === "number" && Number.isFinite(value) ? value : null;
  } catch (error) {
    logger.warn(`Failed to read ${scrollKey(sectionId)}`, { error });
    return null;
  }
}

const NEXT_STATUS: Record<string, string> = {
  draft: "ready_for_edit",
  ready_for_edit: "ready_for_review",
  ready_for_review: "completed",
  completed: "draft",
};

export function SectionPane(props: SectionPaneProps) {
  const { sectionId, userId, afterSave } = props;

  // One saver per open section (SectionArea keys this pane by the section): unmounting leaves
  // the section, which saves what is pending at once.
  const [saver] = useState(() => makeSaver(sectionId, userId));
  // After each save the workspace re-reads the book, and the day's words are counted again.
  const refreshToday = useRef<() => void>(() => {});
  useEffect(
    () =>
      saver.setAfterSave(() => {
        afterSave();
        refreshToday.current();
      }),
    [saver, afterSave],
  );
  useEffect(() => {
    const unregister = registerPendingWork(() => saver.flush());
    openSections.add(saver.sectionId);
    return () => {
      unregister();
      openSections.delete(saver.sectionId);
      // The automatic version of the text being left is made by useAutomaticVersions.
      void saver.leave();
    };
  }, [saver]);

  const saveState = useSyncExternalStore(saver.subscribe, saver.saveState);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [html, setHtml] = useState("");
  const [words, setWords] = useState(0);
  const [title, setTitle] = useState("");
  const [status, setStatus] = useState("draft");
  const [purpose, setPurpose] = useState<string | null>(null);
  const [purposeVersion, setPurposeVersion] = useState(0);
  const scroller = useRef<HTMLDivElement>(null);
  const editorHandle = useRef<SectionEditorHandle | null>(null);

  // Loading: the row, then whether a local draft holds words the backend lacks.
  useEffect(() => {
    const controller = new AbortController();
    void (async () => {
      let next: Loaded = CLEARED;
      try {
        const row = await fetchSection(sectionId, controller.signal);
        if (row) {
          const storedHtml = sectionContentToHtml(row.content);
          next = {
            initialHtml: storedHtml,
            storedHtml,
            title: row.title ?? "",
            status: row.status ?? "draft",
            chapterId: row.chapter_id,
            storedWords: row.word_count ?? 0,
            recovered: false,
          };
          const [draft, lastSavedAt] = await Promise.all([
            journal.read(sectionId),
            journal.lastSavedAt(sectionId),
          ]);
          const decision = decideRecovery({ draft, storedHtml, lastSavedAt });
          if (decision.kind === "recover") {
            next = { ...next, initialHtml: decision.html, recovered: true };
          } else if (decision.kind === "discard") {
            await journal.discard(sectionId);
          }
        }
      } catch (error) {
        if (controller.signal.aborted) return;
        logger.error("Error fetching section:", error);
        notify.error("Error", { description: messageOf(error, "Failed to fetch section") });
        next = CLEARED;
      }
      if (controller.signal.aborted) return;
      saver.resetSavedState(next.storedHtml, next.title);
      setLoaded(next);
      setHtml(next.initialHtml);
      setWords(next.storedWords);
      setTitle(next.title);
      setStatus(next.status);
    })();
    return () => controller.abort();
  }, [sectionId, saver]);

  // The chapter's purpose, read again after the dialog saved it.
  const chapterId = loaded?.chapterId ?? null;
  useEffect(() => {
    if (!chapterId) return;
    const controller = new AbortController();
    fetchChapterPurpose(chapterId, controller.signal).then(
      (value) => !controller.signal.aborted && setPurpose(value),
      (error: unknown) => logger.warn("Failed to fetch chapter purpose", { error }),
    );
    return () => controller.abort();
  }, [chapterId, purposeVersion]);

  // Restore the scroll offset at once, and again after late layout.
  useEffect(() => {
    if (!loaded) return;
    const offset = readScroll(sectionId);
    if (offset === null) return;
    const apply = () => scroller.current?.scrollTo({ top: offset });
    apply();
    const timers = [setTimeout(apply, 100), setTimeout(apply, 300)];
    return () => timers.forEach(clearTimeout);
  }, [loaded, sectionId]);

  const handleScroll = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onScroll = () => {
    if (handleScroll.current) clearTimeout(handleScroll.current);
    handleScroll.current = setTimeout(() => {
      if (scroller.current) writeScroll(sectionId, scroller.current.scrollTop);
    }, 100);
  };

  // Hidden or unloading: the draft and the scroll offset, written synchronously.
  useEffect(() => {
    const keep = () => {
      const current = saver.currentHtml();
      if (current !== null && !isBlankText(current) && saver.hasUnsavedText()) {
        void saver.writeDraft();
      }
      if (scroller.current) writeScroll(sectionId, scroller.current.scrollTop);
    };
    const onVisibility = () => document.visibilityState === "hidden" && keep();
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pagehide", keep);
    window.addEventListener("beforeunload", keep);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pagehide", keep);
      window.removeEventListener("beforeunload", keep);
    };
  }, [saver, sectionId]);

  // The network is back: the open section's pending text, then every other pending draft.
  useEffect(() => {
    const onOnline = () => {
      void saver.resendAfterOffline().then(() => {
        if (userId) void resendPendingDraftsNow(userId, sectionId);
      });
    };
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, [saver, userId, sectionId]);

  const handleChange = useCallback(
    (next: string, words?: number) => {
      const count = words ?? countWords(next);
      setHtml(next);
      setWords(count);
      saver.debouncedSave(next, count);
    },
    [saver],
  );

  const handleReady = useCallback(
    (handle: SectionEditorHandle) => {
      editorHandle.current = handle;
      const current = handle.getHtml();
      if (loaded?.recovered) {
        // Words typed here before a crash or a closed window: the stored text becomes a
        // version, then the recovered text is saved at once.
        const count = countWords(current);
        setHtml(current);
        setWords(count);
        saver.debouncedSave(current, count);
        void keepStoredTextAsVersion(sectionId, loaded.storedHtml).then(() =>
          saver.saveSection(current, count),
        );
        notify.info("Unsaved words recovered", {
          description: "Text typed here before the program last closed was put back and saved.",
          duration: 6000,
        });
        return;
      }
      // Loading counts as an edit: the editor's own HTML of the stored text goes the usual way.
      handleChange(current);
    },
    [loaded, saver, sectionId, handleChange],
  );

  const handleTitle = (next: string) => {
    setTitle(next);
    saver.debouncedSaveTitle(next);
  };

  const handleStatus = async () => {
    const next = NEXT_STATUS[status] ?? "draft";
    try {
      await updateSectionStatus(sectionId, next);
      setStatus(next);
      window.dispatchEvent(
        new CustomEvent(SECTION_STATUS_EVENT, { detail: { sectionId, status: next } }),
      );
      notify.success("Status updated", { description: "Section status changed successfully" });
      afterSave();
    } catch (error) {
      notify.error("Error updating status", {
        description: messageOf(error, "Failed to update status"),
      });
    }
  };

  const today = useDailyWordCounter(sectionId, words);
  useEffect(() => {
    refreshToday.current = today.refresh;
  }, [today.refresh]);
  useEncouragementToast(today.wordsToday);
  const { createSnapshot } = useAutomaticVersions(sectionId, loaded ? html : null, words);

  // A restored version: into the editor, and saved at once.
  const restoreIntoEditor = useCallback(
    async (restored: string) => {
      const count = countWords(restored);
      editorHandle.current?.setContent(restored);
      setHtml(restored);
      setWords(count);
      await saver.saveSection(restored, count, { force: true });
    },
    [saver],
  );

  // A checkpoint restore rewrote this book's sections on the server: read this one again, so
  // the editor never saves its older text over the restored one.
  useEffect(() => {
    const onRestored = (event: Event) => {
      if ((event as CustomEvent<{ bookId?: string }>).detail?.bookId !== props.bookId) return;
      void fetchSection(sectionId).then(
        (row) => {
          if (!row) return;
          const stored = sectionContentToHtml(row.content);
          saver.resetSavedState(stored, row.title ?? "");
          editorHandle.current?.setContent(stored);
          setHtml(stored);
          setWords(row.word_count ?? countWords(stored));
          setTitle(row.title ?? "");
        },
        (error: unknown) => logger.error("Error fetching section:", error),
      );
    };
    window.addEventListener(SECTIONS_RESTORED_EVENT, onRestored);
    return () => window.removeEventListener(SECTIONS_RESTORED_EVENT, onRestored);
  }, [props.bookId, saver, sectionId]);

  // A review's accepted suggestions: worked out on the editor's document, saved at once (not
  // debounced), then put into the editor as one change Undo can take back. The review dialog is
  // modal, so nothing is typed in between; the editor takes the text even when the save failed,
  // as the saver keeps it and sends it again.
  const getContent = useCallback(() => editorHandle.current?.getHtml() ?? html, [html]);
  const prepareReplacements = useCallback(
    (replacements: readonly TextReplacement[]) =>
      editorHandle.current?.prepareReplacements(replacements) ?? null,
    [],
  );
  const applyReviewedText = useCallback(
    async (next: string, prepared?: PreparedReplacements) => {
      const count = prepared?.words ?? countWords(next);
      const outcome = await saver.saveSection(next, count, { force: true });
      if (prepared) prepared.commit();
      else editorHandle.current?.setContent(next);
      setHtml(next);
      setWords(count);
      return outcome === "saved" || outcome === "unchanged";
    },
    [saver],
  );

  if (!loaded) {
    return <p className="py-24 text-center text-muted-foreground">Loading...</p>;
  }

  return (
    <div
      className="flex h-full min-h-0 flex-col"
      data-testid="section-pane"
      data-section-id={sectionId}
    >
      {!props.focusMode && (
        <SectionHeader
          title={title}
          onTitleChange={handleTitle}
          status={status}
          words={words}
          saveState={saveState}
          canWrite={props.canWrite}
          onStepStatus={() => void handleStatus()}
          actions={
            <>
              <Suspense fallback={null}>
                <SectionReviewAction
                  sectionId={sectionId}
                  bookId={props.bookId}
                  getContent={getContent}
                  prepareReplacements={prepareReplacements}
                  onContentUpdate={applyReviewedText}
                />
              </Suspense>
              <SectionVersionActions
                sectionId={sectionId}
                createSnapshot={createSnapshot}
                onRestore={restoreIntoEditor}
              />
            </>
          }
        />
      )}
      {!props.focusMode && chapterId && (
        <ChapterBar
          chapterId={chapterId}
          purpose={purpose}
          canWrite={props.canWrite}
          onSaved={() => setPurposeVersion((n) => n + 1)}
        />
      )}
      {props.isFirstProject && !props.focusMode && (
        <FirstProjectCoaching html={html} words={words} />
      )}
      <div
        ref={scroller}
        onScroll={onScroll}
        className={cn("min-h-0 flex-1 overflow-y-auto", !props.focusMode && "p-6")}
      >
        <Suspense fallback={<p className="text-muted-foreground">Loading...</p>}>
          <LazySectionEditor
            sectionId={sectionId}
            initialHtml={loaded.initialHtml}
            editable={props.canWrite}
            focusMode={props.focusMode}
            placeholder="Start writing your story..."
            onChange={handleChange}
            onReady={handleReady}
          />
        </Suspense>
      </div>
      {!props.focusMode && <DailyStrip loading={today.isLoading} words={today.wordsToday} />}
    </div>
  );
}

function makeSaver(sectionId: string, userId: string | null): SectionSaver {
  return new SectionSaver({
    sectionId,
    userId,
    backend: { updateContent: updateSectionContent, updateTitle: updateSectionTitle },
    journal,
    queue: sectionSaveQueue,
    countWords,
    notices: {
      error: (title, description) => notify.error(title, { description }),
      success: (title, description) => notify.success(title, { description }),
    },
  });
}
