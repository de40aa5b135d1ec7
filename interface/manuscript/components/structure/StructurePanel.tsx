// The structure panel: the manuscript tree of one book with counts, goals and statuses; it
// selects the section the editor opens and is where parts, chapters and sections are created,
// renamed, moved and deleted. Rows are reordered by dragging their handle, or from the keyboard
// (focus the handle, Space, the arrow keys, Space to drop; Escape cancels).
import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, ChevronDown, ChevronRight, GripVertical, Plus, Settings, X } from "lucide-react";
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { notify } from "@/core/notices";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import {
  chaptersQuery,
  partsQuery,
  patchSectionStatus,
  sectionsQuery,
  useStructureActions,
} from "../../data/structure";
import { dropOrder, firstSection, titleProblem, type RowKind } from "../../model/structure";
import {
  assembleTree,
  progressPercent,
  type ChapterNode,
  type PartNode,
  type SectionSummary,
} from "../../model/tree";
import type { Part } from "../../model/types";
import { StatusBadge } from "../StatusBadge";
import { SECTION_STATUS_EVENT, statusTint } from "./tint";
import { ChapterDialog, PartDialog, SectionDialog } from "./StructureDialogs";

const numbers = new Intl.NumberFormat();

export interface StructurePanelProps {
  bookId: string;
  canWrite: boolean;
  selectedSectionId: string | null;
  /** Selects a section (null: none, when the book has no section). */
  onSelectSection: (sectionId: string | null) => void;
  /** Runs after every change the panel makes (the workspace re-reads the book). */
  afterChange: () => void;
  /**
   * Parts and chapters shown open from the start; the workspace opens everything closed. Used by
   * the page that measures the whole tree open (bench/interface/structure.mjs).
   */
  initiallyExpanded?: { parts: readonly string[]; chapters: readonly string[] };
}

/** The kind being dragged: rows of other kinds take no drop meanwhile. */
const DraggingKind = createContext<RowKind | null>(null);

function rowId(kind: RowKind, id: string) {
  return `${kind}:${id}`;
}

function Bar({ percent, thin }: { percent: number; thin?: boolean }) {
  return (
    <div
      className={cn("w-full overflow-hidden rounded-full bg-muted", thin ? "h-px" : "h-1")}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percent)}
    >
      <div className="h-full bg-primary" style={{ width: `${percent}%` }} />
    </div>
  );
}

function Counts({ words, target, unit }: { words: number; target: number; unit?: boolean }) {
  return (
    <span className="text-xs tabular-nums text-muted-foreground">
      {numbers.format(words)}
      {target > 0 && ` / ${numbers.format(target)}${unit ? " words" : ""}`}
    </span>
  );
}

/** A sortable row: the handle carries the drag (pointer and keyboard). */
function SortableRow({
  kind,
  id,
  title,
  disabled,
  className,
  children,
  ...data
}: {
  kind: RowKind;
  id: string;
  title: string;
  disabled: boolean;
  className?: string;
  children: (handle: ReactNode) => ReactNode;
  [data: `data-${string}`]: string;
}) {
  const dragging = useContext(DraggingKind);
  const {
    attributes,
    listeners,
    setNodeRef,
    setActivatorNodeRef,
    transform,
    transition,
    isDragging,
    isOver,
  } = useSortable({
    id: rowId(kind, id),
    data: { kind, id },
    disabled: { draggable: disabled, droppable: dragging !== null && dragging !== kind },
  });
  const handle = disabled ? null : (
    <button
      type="button"
      ref={setActivatorNodeRef}
      {...attributes}
      {...listeners}
      aria-label={`Move ${title}`}
      className="cursor-grab touch-none rounded p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      onClick={(e) => e.stopPropagation()}
    >
      <Icon name="grip" className="size-4" />
    </button>
  );
  return (
    <div
      ref={setNodeRef}
      {...data}
      style={{
        transform: CSS.Translate.toString(transform),
        transition,
      }}
      className={cn(
        className,
        isDragging && "opacity-60",
        isOver && !isDragging && "ring-2 ring-ring",
      )}
    >
      {children(handle)}
    </div>
  );
}

/**
 * The icons every row repeats, drawn once: a row refers to them (`<use>`), so a tree of hundreds
 * of rows does not build hundreds of copies of each icon's shapes.
 */
const ROW_ICONS = { grip: GripVertical, gear: Settings, open: ChevronDown, closed: ChevronRight };
type RowIcon = keyof typeof ROW_ICONS;
const iconId = (name: RowIcon) => `structure-icon-${name}`;

function RowIconSprite() {
  return (
    <svg aria-hidden="true" className="absolute size-0 overflow-hidden">
      {(Object.keys(ROW_ICONS) as RowIcon[]).map((name) => {
        const Icon = ROW_ICONS[name];
        return (
          <symbol key={name} id={iconId(name)} viewBox="0 0 24 24">
            <Icon />
          </symbol>
        );
      })}
    </svg>
  );
}

function Icon({ name, className }: { name: RowIcon; className: string }) {
  return (
    <svg aria-hidden="true" className={className} viewBox="0 0 24 24">
      <use href={`#${iconId(name)}`} />
    </svg>
  );
}

function Gear({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className="rounded p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
    >
      <Icon name="gear" className="size-3.5" />
    </button>
  );
}

function Arrow({ open }: { open: boolean }) {
  return <Icon name={open ? "open" : "closed"} className="size-4 shrink-0 text-muted-foreground" />;
}

function SectionRow({
  section,
  selected,
  canWrite,
  onSelect,
  onRename,
  onSettings,
}: {
  section: SectionSummary;
  selected: boolean;
  canWrite: boolean;
  onSelect: () => void;
  onRename: (title: string) => Promise<boolean>;
  onSettings: () => void;
}) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  const save = async () => {
    if (titleProblem(text, "blank")) return; // a blank title is not saved; the field stays open
    if (text.trim() === section.title) {
      setEditing(false);
      return;
    }
    if (await onRename(text)) setEditing(false);
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setEditing(false);
    }
  };

  return (
    <SortableRow
      kind="section"
      id={section.id}
      title={section.title}
      disabled={!canWrite || editing}
      data-testid="section-row"
      data-section-id={section.id}
      className={cn(
        "ml-6 rounded-r-md border-l-4 px-2 py-1.5",
        selected ? "border-l-primary bg-accent" : statusTint(section.status),
      )}
    >
      {(handle) => (
        <div className="flex items-start gap-1">
          {handle}
          {editing ? (
            <div className="flex min-w-0 flex-1 items-center gap-1">
              <input
                ref={input}
                aria-label="Section title"
                className="min-w-0 flex-1 rounded border border-input bg-background px-1 text-sm"
                value={text}
                maxLength={500}
                onChange={(e) => setText(e.target.value)}
                onKeyDown={keys}
              />
              <button type="button" aria-label="Save title" onClick={() => void save()}>
                <Check className="size-4" aria-hidden="true" />
              </button>
              <button type="button" aria-label="Cancel rename" onClick={() => setEditing(false)}>
                <X className="size-4" aria-hidden="true" />
              </button>
            </div>
          ) : (
            <button
              type="button"
              aria-current={selected ? "true" : undefined}
              className="min-w-0 flex-1 text-left"
              onClick={onSelect}
              onDoubleClick={() => {
                if (!canWrite) return;
                setText(section.title);
                setEditing(true);
              }}
            >
              <span className="line-clamp-2 text-sm">{section.title}</span>
              <span className="flex flex-wrap items-center gap-2">
                <Counts words={section.word_count} target={section.target_word_count} />
                {section.status !== "draft" && <StatusBadge status={section.status} />}
              </span>
              {section.target_word_count > 0 && (
                <Bar
                  thin
                  percent={progressPercent(section.word_count, section.target_word_count)}
                />
              )}
            </button>
          )}
          {canWrite && !editing && <Gear label="Section settings" onClick={onSettings} />}
        </div>
      )}
    </SortableRow>
  );
}

type DialogState =
  | { kind: "part"; part: Part | null }
  | { kind: "chapter"; chapter: ChapterNode<SectionSummary> }
  | { kind: "section"; section: SectionSummary }
  | null;

export function StructurePanel({
  bookId,
  canWrite,
  selectedSectionId,
  onSelectSection,
  afterChange,
  initiallyExpanded,
}: StructurePanelProps) {
  const queryClient = useQueryClient();
  const parts = useQuery(partsQuery(bookId));
  const chapters = useQuery(chaptersQuery(bookId));
  const sections = useQuery(sectionsQuery(bookId));
  const actions = useStructureActions(bookId, afterChange);
  const [expandedParts, setExpandedParts] = useState<ReadonlySet<string>>(
    () => new Set(initiallyExpanded?.parts),
  );
  const [expandedChapters, setExpandedChapters] = useState<ReadonlySet<string>>(
    () => new Set(initiallyExpanded?.chapters),
  );
  const [dialog, setDialogState] = useState<DialogState>(null);
  // Each opening mounts its dialog afresh, so its fields start from the row.
  const [opened, setOpened] = useState(0);
  const setDialog = (next: DialogState) => {
    if (next) setOpened((n) => n + 1);
    setDialogState(next);
  };
  const [dragging, setDragging] = useState<RowKind | null>(null);

  const tree = useMemo(
    () => assembleTree(parts.data ?? [], chapters.data ?? [], sections.data ?? []),
    [parts.data, chapters.data, sections.data],
  );
  const loaded = parts.isSuccess && chapters.isSuccess && sections.isSuccess;

  // Reading errors of chapters and sections are said; those of parts are not.
  useEffect(() => {
    if (chapters.error) {
      notify.error("Error", { description: messageOf(chapters.error, "Failed to fetch chapters") });
    }
  }, [chapters.error]);
  useEffect(() => {
    if (sections.error) {
      notify.error("Error", { description: messageOf(sections.error, "Failed to fetch sections") });
    }
  }, [sections.error]);

  // The section editor says when it changed a status: patch the row without a reload.
  useEffect(() => {
    const listener = (event: Event) => {
      const detail = (event as CustomEvent<{ sectionId?: unknown; status?: unknown }>).detail;
      if (typeof detail?.sectionId === "string" && typeof detail.status === "string") {
        patchSectionStatus(queryClient, bookId, detail.sectionId, detail.status);
      }
    };
    window.addEventListener(SECTION_STATUS_EVENT, listener);
    return () => window.removeEventListener(SECTION_STATUS_EVENT, listener);
  }, [queryClient, bookId]);

  // Nothing selected once the tree is there: open the first section of the first chapter that
  // has one.
  // A selected section that is not (or no longer) in the book is dropped the same way.
  useEffect(() => {
    if (!loaded) return;
    if (selectedSectionId && sections.data?.some((s) => s.id === selectedSectionId)) return;
    const first = firstSection(chapters.data ?? [], sections.data ?? []);
    if ((first?.id ?? null) !== selectedSectionId) onSelectSection(first?.id ?? null);
  }, [loaded, selectedSectionId, chapters.data, sections.data, onSelectSection]);

  // Whatever is selected shows: its chapter, and that chapter's part, are expanded (once per
  // selection, so the author may fold them again).
  const [shown, setShown] = useState<string | null>(null);
  if (selectedSectionId && selectedSectionId !== shown) {
    const section = sections.data?.find((s) => s.id === selectedSectionId);
    if (section) {
      setShown(selectedSectionId);
      const partId = chapters.data?.find((c) => c.id === section.chapter_id)?.part_id;
      if (!expandedChapters.has(section.chapter_id)) {
        setExpandedChapters(new Set(expandedChapters).add(section.chapter_id));
      }
      if (partId && !expandedParts.has(partId))
        setExpandedParts(new Set(expandedParts).add(partId));
    }
  }

  const toggle = (set: ReadonlySet<string>, id: string) => {
    const next = new Set(set);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  };

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const onDragStart = (event: DragStartEvent) => {
    setDragging((event.active.data.current as { kind: RowKind } | undefined)?.kind ?? null);
  };
  const onDragEnd = (event: DragEndEvent) => {
    setDragging(null);
    const dragged = event.active.data.current as { kind: RowKind; id: string } | undefined;
    const target = event.over?.data.current as { kind: RowKind; id: string } | undefined;
    if (!dragged || !target) return;
    const order = dropOrder(tree, dragged, target);
    if (order) void actions.reorder(order);
  };

  const addSection = async (chapterId: string) => {
    const id = await actions.addSection(chapterId);
    if (id) {
      setExpandedChapters((set) => new Set(set).add(chapterId));
      onSelectSection(id);
    }
  };

  const renderChapter = (chapter: ChapterNode<SectionSummary>) => {
    const open = expandedChapters.has(chapter.id);
    return (
      <div key={chapter.id}>
        <SortableRow
          kind="chapter"
          id={chapter.id}
          title={chapter.title}
          disabled={!canWrite}
          data-testid="chapter-row"
          className={cn("rounded-r-md border-l-4 px-2 py-1.5", statusTint(chapter.status))}
        >
          {(handle) => (
            <div className="flex items-start gap-1">
              <button
                type="button"
                aria-expanded={chapter.sections.length > 0 ? open : undefined}
                className="flex min-w-0 flex-1 items-start gap-1 text-left"
                onClick={() => {
                  if (chapter.sections.length === 0) {
                    if (canWrite) void addSection(chapter.id);
                    return;
                  }
                  setExpandedChapters((set) => toggle(set, chapter.id));
                }}
              >
                <Arrow open={open} />
                <span className="min-w-0 flex-1">
                  <span className="line-clamp-2 text-sm font-medium">{chapter.title}</span>
                  <Counts words={chapter.word_count} target={chapter.target_word_count} unit />
                  {chapter.target_word_count > 0 && (
                    <Bar
                      thin
                      percent={progressPercent(chapter.word_count, chapter.target_word_count)}
                    />
                  )}
                </span>
              </button>
              {handle}
              {canWrite && (
                <Gear
                  label="Chapter settings"
                  onClick={() => setDialog({ kind: "chapter", chapter })}
                />
              )}
            </div>
          )}
        </SortableRow>
        {open && (
          <div className="mt-1 space-y-1">
            <SortableContext
              items={chapter.sections.map((s) => rowId("section", s.id))}
              strategy={verticalListSortingStrategy}
            >
              {chapter.sections.map((section) => (
                <SectionRow
                  key={section.id}
                  section={section}
                  selected={section.id === selectedSectionId}
                  canWrite={canWrite}
                  onSelect={() => onSelectSection(section.id)}
                  onRename={(title) => actions.renameSection(section.id, title)}
                  onSettings={() => setDialog({ kind: "section", section })}
                />
              ))}
            </SortableContext>
            {canWrite && (
              <Button
                variant="ghost"
                size="sm"
                className="ml-6 h-7 text-xs"
                onClick={() => void addSection(chapter.id)}
              >
                <Plus aria-hidden="true" />
                Add Section
              </Button>
            )}
          </div>
        )}
      </div>
    );
  };

  const renderChapters = (list: ChapterNode<SectionSummary>[]) => (
    <SortableContext
      items={list.map((c) => rowId("chapter", c.id))}
      strategy={verticalListSortingStrategy}
    >
      {list.map(renderChapter)}
    </SortableContext>
  );

  const renderPart = (part: PartNode<SectionSummary>) => {
    const open = expandedParts.has(part.id);
    return (
      <div key={part.id}>
        <SortableRow
          kind="part"
          id={part.id}
          title={part.title}
          disabled={!canWrite}
          data-testid="part-row"
          className="rounded-md px-2 py-1.5 hover:bg-accent/50"
        >
          {(handle) => (
            <div className="flex items-start gap-1">
              <button
                type="button"
                aria-expanded={open}
                className="flex min-w-0 flex-1 items-start gap-1 text-left"
                onClick={() => setExpandedParts((set) => toggle(set, part.id))}
              >
                <Arrow open={open} />
                <span className="min-w-0 flex-1">
                  <span className="line-clamp-2 text-sm font-bold">{part.title}</span>
                  <Counts words={part.word_count} target={part.target_word_count} unit />
                  {part.target_word_count > 0 && (
                    <Bar percent={progressPercent(part.word_count, part.target_word_count)} />
                  )}
                </span>
              </button>
              {handle}
              {canWrite && (
                <Gear label="Part settings" onClick={() => setDialog({ kind: "part", part })} />
              )}
            </div>
          )}
        </SortableRow>
        {open && <div className="ml-3 mt-1 space-y-1">{renderChapters(part.chapters)}</div>}
      </div>
    );
  };

  const closeDialog = (open: boolean) => {
    if (!open) setDialogState(null);
  };

  return (
    <nav aria-label="Structure" className="flex h-full flex-col gap-3 overflow-y-auto p-3">
      <RowIconSprite />
      <h2 className="text-sm font-semibold uppercase tracking-wide text-muted-foreground">
        Structure
      </h2>
      {canWrite && (
        <div id="tour-add-buttons" className="space-y-2">
          <Button
            variant="outline"
            className="w-full"
            onClick={() => setDialog({ kind: "part", part: null })}
          >
            <Plus aria-hidden="true" />
            Add Part
          </Button>
          <Button
            variant="outline"
            className="w-full"
            onClick={async () => {
              const made = await actions.addChapter();
              if (made) {
                setExpandedChapters((set) => new Set(set).add(made.chapterId));
                onSelectSection(made.sectionId);
              }
            }}
          >
            <Plus aria-hidden="true" />
            Add Chapter
          </Button>
        </div>
      )}
      <div id="tour-tree-items" className="space-y-1">
        {!loaded && (parts.isPending || chapters.isPending || sections.isPending) ? (
          <p className="text-sm text-muted-foreground">Loading...</p>
        ) : (
          <DraggingKind.Provider value={dragging}>
            <DndContext
              sensors={sensors}
              collisionDetection={closestCenter}
              onDragStart={onDragStart}
              onDragEnd={onDragEnd}
              onDragCancel={() => setDragging(null)}
            >
              <SortableContext
                items={tree.parts.map((p) => rowId("part", p.id))}
                strategy={verticalListSortingStrategy}
              >
                {tree.parts.map(renderPart)}
              </SortableContext>
              {renderChapters(tree.looseChapters)}
            </DndContext>
          </DraggingKind.Provider>
        )}
      </div>

      <PartDialog
        key={`part-${opened}`}
        open={dialog?.kind === "part"}
        onOpenChange={closeDialog}
        part={dialog?.kind === "part" ? dialog.part : null}
        onSave={(fields) => {
          const part = dialog?.kind === "part" ? dialog.part : null;
          return part ? actions.updatePart(part.id, fields) : actions.createPart(fields);
        }}
        onDelete={(unlink) =>
          dialog?.kind === "part" && dialog.part
            ? actions.remove("part", dialog.part.id, unlink)
            : Promise.resolve(false)
        }
      />
      <ChapterDialog
        key={`chapter-${opened}`}
        open={dialog?.kind === "chapter"}
        onOpenChange={closeDialog}
        chapter={dialog?.kind === "chapter" ? dialog.chapter : null}
        parts={tree.parts}
        onSave={(fields) =>
          dialog?.kind === "chapter"
            ? actions.updateChapter(dialog.chapter.id, fields)
            : Promise.resolve(false)
        }
        onDelete={(unlink) =>
          dialog?.kind === "chapter"
            ? actions.remove("chapter", dialog.chapter.id, unlink)
            : Promise.resolve(false)
        }
      />
      <SectionDialog
        key={`section-${opened}`}
        open={dialog?.kind === "section"}
        onOpenChange={closeDialog}
        section={dialog?.kind === "section" ? dialog.section : null}
        onSave={(fields) =>
          dialog?.kind === "section"
            ? actions.updateSection(dialog.section.id, fields)
            : Promise.resolve(false)
        }
        onDelete={(unlink) =>
          dialog?.kind === "section"
            ? actions.remove("section", dialog.section.id, unlink)
            : Promise.resolve(false)
        }
      />
    </nav>
  );
}
