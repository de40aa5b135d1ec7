// The editor workspace at /app/book/{bookId}: the book header, the structure panel, the section
// area and the right panel, laid out by the window's width; it decides which section is open and
// remembers it per book, and owns focus mode and the book settings.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { PanelRight } from "lucide-react";
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { ACTIONS, isFocusModeShortcut, registerFocusModeToggle, useActions } from "@/core/actions";
import { isExpectedFailure } from "@/core/errors";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { useSignedInUser } from "@/core/session";
import { messageOf } from "@/shared/errors";
import { cn } from "@/shared/ui/cn";
import { StructurePanel } from "../components/structure/StructurePanel";
import { BookHeader } from "../components/workspace/BookHeader";
import { BookSettingsDialog } from "../components/workspace/BookSettingsDialog";
import { EditorTour } from "../components/workspace/EditorTour";
import { SectionArea } from "../components/workspace/SectionArea";
import { WritingCompanion } from "../components/workspace/WritingCompanion";
import { bookKeys } from "../data/keys";
import { bookWithRoleQuery, useUpdateBook } from "../data/queries";
import { lastSectionKey, rememberedSection } from "../data/lastSection";
import { rereadTreeSilently } from "../data/structure";
import { permissionsOf } from "../model/permissions";

type Layout = "mobile" | "tablet" | "desktop";
type Tab = "structure" | "editor" | "companion";

const TABLET = "(min-width: 768px)";
const DESKTOP = "(min-width: 1024px)";

function subscribeWidth(onChange: () => void): () => void {
  if (typeof window === "undefined" || !window.matchMedia) return () => {};
  const lists = [window.matchMedia(TABLET), window.matchMedia(DESKTOP)];
  lists.forEach((list) => list.addEventListener("change", onChange));
  return () => lists.forEach((list) => list.removeEventListener("change", onChange));
}

function layoutNow(): Layout {
  if (typeof window === "undefined" || !window.matchMedia) return "desktop";
  if (window.matchMedia(DESKTOP).matches) return "desktop";
  return window.matchMedia(TABLET).matches ? "tablet" : "mobile";
}

function useLayout(): Layout {
  return useSyncExternalStore(subscribeWidth, layoutNow, () => "desktop");
}

export default function BookEditorScreen() {
  const { bookId = "" } = useParams();
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const user = useSignedInUser();
  const userId = user?.id ?? "";
  const layout = useLayout();
  const commands = useActions();

  const book = useQuery(bookWithRoleQuery(userId, bookId));
  const updateBook = useUpdateBook(userId, bookId);
  const [selected, setSelected] = useState<string | null>(() => rememberedSection(bookId));
  const [focusMode, setFocusMode] = useState(false);
  const [tab, setTab] = useState<Tab>("editor");
  const [rightOpen, setRightOpen] = useState(false);
  // ?action=edit-metadata opens the settings at once (only an owner's screen has them).
  const [settingsOpen, setSettingsOpen] = useState(() => params.get("action") === "edit-metadata");

  const role = book.data?.role ?? "none";
  const permissions = permissionsOf(role);
  const isOwner = book.data?.isOwner ?? false;

  // A failed first load is said once; later silent re-reads fail without a message.
  const loadError = book.data ? null : book.error;
  useEffect(() => {
    if (!loadError) return;
    if (isExpectedFailure(loadError)) logger.warn("Error fetching book:", { error: loadError });
    else logger.error("Error fetching book:", loadError);
    notify.error("Error", { description: messageOf(loadError, "Failed to fetch book") });
  }, [loadError]);

  // Viewers read; they do not edit.
  useEffect(() => {
    if (role === "viewer") void navigate(`/app/read/${bookId}`, { replace: true });
  }, [role, bookId, navigate]);

  // The address is left without ?action=edit-metadata, with no new history entry.
  const action = params.get("action");
  const loaded = book.data !== undefined;
  useEffect(() => {
    if (action !== "edit-metadata" || !loaded) return;
    const next = new URLSearchParams(params);
    next.delete("action");
    setParams(next, { replace: true });
  }, [action, loaded, params, setParams]);

  const select = useCallback((sectionId: string | null) => {
    setSelected(sectionId);
    if (sectionId) setTab("editor");
    else setFocusMode(false);
  }, []);

  useEffect(() => {
    try {
      if (selected) localStorage.setItem(lastSectionKey(bookId), JSON.stringify(selected));
      else localStorage.removeItem(lastSectionKey(bookId));
    } catch {
      // storage may be full or refused; the choice then lasts for this visit only
    }
  }, [bookId, selected]);

  // Focus mode: only while a section is open; Ctrl/Cmd+Shift+F and the header button.
  useEffect(
    () =>
      registerFocusModeToggle(() => {
        if (selected) setFocusMode((on) => !on);
      }),
    [selected],
  );
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isFocusModeShortcut(event)) return;
      event.preventDefault();
      commands.run(ACTIONS.toggleFocusMode);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [commands]);

  // After each change of the tree, the book is re-read without a sign (the panel reloads the
  // tree itself).
  const reread = useCallback(() => {
    void queryClient.invalidateQueries({ queryKey: bookKeys.withRole(userId, bookId) });
  }, [queryClient, userId, bookId]);
  // After each save of the open section, the book and the tree, so the header's and the rows'
  // totals follow the writing. Neither read touches the open editor; neither says it failed.
  const rereadAfterSave = useCallback(() => {
    reread();
    void rereadTreeSilently(queryClient, bookId);
  }, [reread, queryClient, bookId]);

  if (book.isPending) {
    return (
      <p data-screen="BookEditor" className="py-24 text-center text-muted-foreground">
        Loading...
      </p>
    );
  }
  if (!book.data || role === "viewer" || role === "none") return null;

  const current = book.data.book;
  const wide = layout !== "mobile";
  const focusOn = focusMode && selected !== null;
  const focused = focusOn && wide;
  const right = permissions.canViewPlotloom ? (
    <WritingCompanion bookId={bookId} bookType={current.book_type} />
  ) : null;

  const structure = (
    <StructurePanel
      bookId={bookId}
      canWrite={permissions.canWrite}
      selectedSectionId={selected}
      onSelectSection={select}
      afterChange={reread}
    />
  );
  const sectionArea = (
    <div id="tour-editor-area" className="min-w-0 flex-1 overflow-y-auto">
      <SectionArea
        sectionId={selected}
        bookId={bookId}
        userId={user?.id ?? null}
        canWrite={permissions.canWrite}
        focusMode={focused}
        isFirstProject={current.metadata?.is_first_project === true}
        afterSave={rereadAfterSave}
      />
    </div>
  );

  return (
    <div
      data-screen="BookEditor"
      className="flex h-[calc(100vh-4rem)] flex-col"
      data-focus-mode={focused ? "on" : "off"}
    >
      <BookHeader
        book={current}
        isOwner={isOwner}
        permissions={permissions}
        focusMode={focusOn}
        sectionOpen={selected !== null}
        onToggleFocus={() => commands.run(ACTIONS.toggleFocusMode)}
        onOpenSettings={() => setSettingsOpen(true)}
        onSaveTitle={async (title) => {
          try {
            await updateBook.mutateAsync({ title });
            notify.success("Title updated", { description: "Book title has been saved." });
            return true;
          } catch {
            notify.error("Error", { description: "Failed to update book title." });
            return false;
          }
        }}
      />
      {wide ? (
        <div className="flex min-h-0 flex-1">
          {!focused && (
            <div id="tour-structure-panel" className="w-64 shrink-0 border-r border-border">
              {structure}
            </div>
          )}
          {sectionArea}
          {!focused && right && (layout === "desktop" || rightOpen) && (
            <div id="tour-writing-companion" className="w-80 shrink-0 border-l border-border">
              {right}
            </div>
          )}
          {layout === "tablet" && right && !focused && (
            <button
              type="button"
              aria-label={rightOpen ? "Hide side panel" : "Show side panel"}
              aria-pressed={rightOpen}
              onClick={() => setRightOpen((open) => !open)}
              className="fixed bottom-6 right-6 z-30 flex size-12 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-lg"
            >
              <PanelRight className="size-5" aria-hidden="true" />
            </button>
          )}
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 flex-col">
          {/* The panels stay mounted (the structure panel picks the first section even while
              another tab shows); only the chosen one is displayed. */}
          <div className={cn("min-h-0 flex-1 overflow-y-auto", tab !== "structure" && "hidden")}>
            {structure}
          </div>
          <div className={cn("flex min-h-0 flex-1", tab !== "editor" && "hidden")}>
            {sectionArea}
          </div>
          {right && (
            <div className={cn("min-h-0 flex-1 overflow-y-auto", tab !== "companion" && "hidden")}>
              {right}
            </div>
          )}
          <nav aria-label="Workspace" className="grid grid-cols-3 border-t border-border">
            {(
              [
                ["structure", "Structure"],
                ["editor", "Editor"],
                ["companion", "Companion"],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={tab === value}
                onClick={() => setTab(value)}
                className={cn("h-14 text-sm", tab === value && "font-semibold text-primary")}
              >
                {label}
              </button>
            ))}
          </nav>
        </div>
      )}
      <EditorTour userId={userId} dialogOpen={settingsOpen} />
      {isOwner && (
        <BookSettingsDialog
          open={settingsOpen}
          onOpenChange={setSettingsOpen}
          book={current}
          onSave={(changes) => updateBook.mutateAsync(changes)}
        />
      )}
    </div>
  );
}
