// The structure panel: the manuscript tree of one book with counts, goals and statuses; it
// selects the section the editor opens and is where parts, chapters and sections are created,
// renamed, moved and deleted. Rows are reordered by dragging their handle, or from the keyboard
// (focus the handle, Space, the arrow keys, Space to drop; Escape cancels).
//
// A book can hold hundreds of rows: the open tree is laid out as one flat list of which only the
// rows on screen (and a margin around them) are drawn. The row being dragged, and one being
// renamed, stay drawn wherever the list scrolls; a drag shows a preview of its row under the
// pointer. The drag library scrolls the panel as a keyboard move goes past its edge, and rows
// coming into view join the drag as drop targets. Rows are memoised on what they show, with
// callbacks that never change, so a drop redraws only the rows whose data or place changed.
import {
  DndContext,
  DragOverlay,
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
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { Check, Plus, X } from "lucide-react";
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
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
import {
  dropOrder,
  firstSection,
  reorderedRows,
  titleProblem,
  type GroupOrder,
  type RowKind,
} from "../../model/structure";
import {
  assembleTree,
  progressPercent,
  type ChapterNode,
  type ManuscriptTree,
  type SectionSummary,
} from "../../model/tree";
import type { Part } from "../../model/types";
import { StatusBadge } from "../StatusBadge";
import { ChapterDialog, PartDialog, SectionDialog } from "./StructureDialogs";
import { RowIconSprite, Icon } from "./rowIcons";
import { SECTION_STATUS_EVENT, statusTint } from "./tint";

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

/**
 * A sortable row: the handle carries the drag (pointer and keyboard), before the row's content
 * or after it, then `end`. Content and end come made from the (memoised) row, so the redraws the
 * drag library causes redraw the frame and the handle only.
 */
function SortableRow({
  kind,
  id,
  title,
  disabled,
  className,
  handleFirst,
  content,
  end,
  ...data
}: {
  kind: RowKind;
  id: string;
  title: string;
  disabled: boolean;
  className?: string;
  handleFirst?: boolean;
  content: ReactNode;
  end: ReactNode;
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
      <div className="flex items-start gap-1">
        {handleFirst && handle}
        {content}
        {!handleFirst && handle}
        {end}
      </div>
    </div>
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

/** What rows ask of the panel, by id; the object never changes while the panel is shown. */
interface RowHandlers {
  select(sectionId: string): void;
  rename(sectionId: string, title: string): Promise<boolean>;
  /** A section row's rename field opened or closed (the row is kept drawn meanwhile). */
  editing(sectionId: string, open: boolean): void;
  settings(kind: RowKind, id: string): void;
  togglePart(partId: string): void;
  /** A chapter row clicked: folds or opens it, or (without sections) adds its first. */
  openChapter(chapterId: string): void;
  addSection(chapterId: string): void;
}

const SectionRow = memo(function SectionRow({
  id,
  title,
  wordCount,
  target,
  status,
  selected,
  canWrite,
  handlers,
}: {
  id: string;
  title: string;
  wordCount: number;
  target: number;
  status: string;
  selected: boolean;
  canWrite: boolean;
  handlers: RowHandlers;
}) {
  const [editing, setEditingState] = useState(false);
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const setEditing = (open: boolean) => {
    setEditingState(open);
    handlers.editing(id, open);
  };
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  const save = async () => {
    if (titleProblem(text, "blank")) return; // a blank title is not saved; the field stays open
    if (text.trim() === title) {
      setEditing(false);
      return;
    }
    if (await handlers.rename(id, text)) setEditing(false);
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
      id={id}
      title={title}
      disabled={!canWrite || editing}
      data-testid="section-row"
      data-section-id={id}
      className={cn(
        "ml-6 rounded-r-md border-l-4 px-2 py-1.5",
        selected ? "border-l-primary bg-accent" : statusTint(status),
      )}
      handleFirst
      content={
        editing ? (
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
            onClick={() => handlers.select(id)}
            onDoubleClick={() => {
              if (!canWrite) return;
              setText(title);
              setEditing(true);
            }}
          >
            <span className="line-clamp-2 text-sm">{title}</span>
            <span className="flex flex-wrap items-center gap-2">
              <Counts words={wordCount} target={target} />
              {status !== "draft" && <StatusBadge status={status} />}
            </span>
            {target > 0 && <Bar thin percent={progressPercent(wordCount, target)} />}
          </button>
        )
      }
      end={
        canWrite && !editing ? (
          <Gear label="Section settings" onClick={() => handlers.settings("section", id)} />
        ) : null
      }
    />
  );
});

const ChapterRow = memo(function ChapterRow({
  id,
  title,
  wordCount,
  target,
  status,
  hasSections,
  open,
  canWrite,
  handlers,
}: {
  id: string;
  title: string;
  wordCount: number;
  target: number;
  status: string | null;
  hasSections: boolean;
  open: boolean;
  canWrite: boolean;
  handlers: RowHandlers;
}) {
  return (
    <SortableRow
      kind="chapter"
      id={id}
      title={title}
      disabled={!canWrite}
      data-testid="chapter-row"
      className={cn("rounded-r-md border-l-4 px-2 py-1.5", statusTint(status))}
      content={
        <button
          type="button"
          aria-expanded={hasSections ? open : undefined}
          className="flex min-w-0 flex-1 items-start gap-1 text-left"
          onClick={() => handlers.openChapter(id)}
        >
          <Arrow open={open} />
          <span className="min-w-0 flex-1">
            <span className="line-clamp-2 text-sm font-medium">{title}</span>
            <Counts words={wordCount} target={target} unit />
            {target > 0 && <Bar thin percent={progressPercent(wordCount, target)} />}
          </span>
        </button>
      }
      end={
        canWrite ? (
          <Gear label="Chapter settings" onClick={() => handlers.settings("chapter", id)} />
        ) : null
      }
    />
  );
});

const PartRow = memo(function PartRow({
  id,
  title,
  wordCount,
  target,
  open,
  canWrite,
  handlers,
}: {
  id: string;
  title: string;
  wordCount: number;
  target: number;
  open: boolean;
  canWrite: boolean;
  handlers: RowHandlers;
}) {
  return (
    <SortableRow
      kind="part"
      id={id}
      title={title}
      disabled={!canWrite}
      data-testid="part-row"
      className="rounded-md px-2 py-1.5 hover:bg-accent/50"
      content={
        <button
          type="button"
          aria-expanded={open}
          className="flex min-w-0 flex-1 items-start gap-1 text-left"
          onClick={() => handlers.togglePart(id)}
        >
          <Arrow open={open} />
          <span className="min-w-0 flex-1">
            <span className="line-clamp-2 text-sm font-bold">{title}</span>
            <Counts words={wordCount} target={target} unit />
            {target > 0 && <Bar percent={progressPercent(wordCount, target)} />}
          </span>
        </button>
      }
      end={
        canWrite ? (
          <Gear label="Part settings" onClick={() => handlers.settings("part", id)} />
        ) : null
      }
    />
  );
});

const AddSectionRow = memo(function AddSectionRow({
  chapterId,
  handlers,
}: {
  chapterId: string;
  handlers: RowHandlers;
}) {
  return (
    <Button
      variant="ghost"
      size="sm"
      className="ml-6 h-7 text-xs"
      onClick={() => handlers.addSection(chapterId)}
    >
      <Plus aria-hidden="true" />
      Add Section
    </Button>
  );
});

/** The row under the pointer while a row is dragged: its title and count. */
function DragPreview({ row }: { row: FlatRow }) {
  if (row.type === "add-section") return null;
  const node = row.type === "part" ? row.part : row.type === "chapter" ? row.chapter : row.section;
  return (
    <div
      aria-hidden="true"
      className="flex cursor-grabbing items-start gap-1 rounded-md border border-border bg-background px-2 py-1.5 shadow-lg"
    >
      <Icon name="grip" className="size-4 shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1">
        <span
          className={cn(
            "line-clamp-2 text-sm",
            row.type === "part" && "font-bold",
            row.type === "chapter" && "font-medium",
          )}
        >
          {node.title}
        </span>
        <Counts
          words={node.word_count}
          target={node.target_word_count}
          unit={row.type !== "section"}
        />
      </span>
    </div>
  );
}

/** One line of the open tree, in the order it is shown. */
type FlatRow = { key: string; group: string; items: readonly string[]; nested: boolean } & (
  | { type: "part"; part: Part; open: boolean }
  | { type: "chapter"; chapter: ChapterNode<SectionSummary>; open: boolean }
  | { type: "section"; section: SectionSummary }
  | { type: "add-section"; chapterId: string }
);

const ESTIMATED_HEIGHT: Record<FlatRow["type"], number> = {
  part: 48,
  chapter: 48,
  section: 52,
  "add-section": 32,
};

/**
 * The open tree as a list: each part, its chapters when open, each open chapter's sections and
 * (for writers) its "Add Section" line; then the chapters without a part. `items` is the group
 * a row is sorted in (the same array for every row of a group, and across calls while the group
 * keeps its ids and order).
 */
function flattenTree(
  tree: ManuscriptTree<SectionSummary>,
  expandedParts: ReadonlySet<string>,
  expandedChapters: ReadonlySet<string>,
  canWrite: boolean,
  group: (key: string, ids: string[]) => readonly string[],
): FlatRow[] {
  const rows: FlatRow[] = [];
  const chapters = (list: ChapterNode<SectionSummary>[], parent: string, nested: boolean) => {
    const key = `chapters:${parent}`;
    const items = group(
      key,
      list.map((c) => rowId("chapter", c.id)),
    );
    for (const chapter of list) {
      const open = expandedChapters.has(chapter.id);
      rows.push({
        key: rowId("chapter", chapter.id),
        group: key,
        items,
        nested,
        type: "chapter",
        chapter,
        open,
      });
      if (!open) continue;
      const sectionKey = `sections:${chapter.id}`;
      const sectionItems = group(
        sectionKey,
        chapter.sections.map((s) => rowId("section", s.id)),
      );
      for (const section of chapter.sections) {
        rows.push({
          key: rowId("section", section.id),
          group: sectionKey,
          items: sectionItems,
          nested,
          type: "section",
          section,
        });
      }
      if (canWrite) {
        rows.push({
          key: `add:${chapter.id}`,
          group: sectionKey,
          items: sectionItems,
          nested,
          type: "add-section",
          chapterId: chapter.id,
        });
      }
    }
  };
  const partItems = group(
    "parts",
    tree.parts.map((p) => rowId("part", p.id)),
  );
  for (const part of tree.parts) {
    const open = expandedParts.has(part.id);
    rows.push({
      key: rowId("part", part.id),
      group: "parts",
      items: partItems,
      nested: false,
      type: "part",
      part,
      open,
    });
    if (open) chapters(part.chapters, part.id, true);
  }
  chapters(tree.looseChapters, "loose", false);
  return rows;
}

/** The same array for a group while its ids stay the same, so its rows need not redraw. */
function useGroupArrays(): (key: string, ids: string[]) => readonly string[] {
  const kept = useRef(new Map<string, readonly string[]>());
  return useCallback((key, ids) => {
    const before = kept.current.get(key);
    if (before && before.length === ids.length && before.every((id, i) => id === ids[i])) {
      return before;
    }
    kept.current.set(key, ids);
    return ids;
  }, []);
}

/** A drop, and the cached rows of its kind it was made on. */
interface Dropped {
  order: GroupOrder;
  rows: unknown;
}

/** `rows` of `kind` in the order of a drop made on exactly these rows; otherwise as they are. */
function withDrop<R extends { id: string; order_index: number }>(
  kind: RowKind,
  rows: R[] | undefined,
  dropped: Dropped | null,
): R[] | undefined {
  return rows && dropped?.order.kind === kind && dropped.rows === rows
    ? reorderedRows(rows, dropped.order)
    : rows;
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
  /** The row being dragged (its list key), and the section whose rename field is open. */
  const [active, setActive] = useState<string | null>(null);
  const [editingKey, setEditingKey] = useState<string | null>(null);
  const dragging = active === null ? null : (active.split(":")[0] as RowKind);

  // A drop shows its new order in the render that ends the drag, before the cache (which tells
  // its readers a moment later) has it: the order is applied here to the rows it was dropped on,
  // and forgotten as soon as the cache's rows change.
  const [dropped, setDropped] = useState<Dropped | null>(null);
  const partRows = useMemo(() => withDrop("part", parts.data, dropped), [parts.data, dropped]);
  const chapterRows = useMemo(
    () => withDrop("chapter", chapters.data, dropped),
    [chapters.data, dropped],
  );
  const sectionRows = useMemo(
    () => withDrop("section", sections.data, dropped),
    [sections.data, dropped],
  );
  const tree = useMemo(
    () => assembleTree(partRows ?? [], chapterRows ?? [], sectionRows ?? []),
    [partRows, chapterRows, sectionRows],
  );
  const loaded = parts.isSuccess && chapters.isSuccess && sections.isSuccess;
  const group = useGroupArrays();
  const rows = useMemo(
    () => flattenTree(tree, expandedParts, expandedChapters, canWrite, group),
    [tree, expandedParts, expandedChapters, canWrite, group],
  );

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

  const addSection = async (chapterId: string) => {
    const id = await actions.addSection(chapterId);
    if (id) {
      setExpandedChapters((set) => new Set(set).add(chapterId));
      onSelectSection(id);
    }
  };

  // The rows' callbacks read what is current through this ref, so they never change.
  const current = useRef({ tree, canWrite, actions, onSelectSection, addSection, setDialog });
  current.current = { tree, canWrite, actions, onSelectSection, addSection, setDialog };
  const handlers = useMemo<RowHandlers>(
    () => ({
      select: (id) => current.current.onSelectSection(id),
      rename: (id, title) => current.current.actions.renameSection(id, title),
      editing: (id, open) =>
        setEditingKey((key) =>
          open ? rowId("section", id) : key === rowId("section", id) ? null : key,
        ),
      settings: (kind, id) => {
        const { tree, setDialog } = current.current;
        const chapters = [...tree.parts.flatMap((p) => p.chapters), ...tree.looseChapters];
        if (kind === "part") {
          const part = tree.parts.find((p) => p.id === id);
          if (part) setDialog({ kind: "part", part });
        } else if (kind === "chapter") {
          const chapter = chapters.find((c) => c.id === id);
          if (chapter) setDialog({ kind: "chapter", chapter });
        } else {
          const section = chapters.flatMap((c) => c.sections).find((s) => s.id === id);
          if (section) setDialog({ kind: "section", section });
        }
      },
      togglePart: (id) => setExpandedParts((set) => toggle(set, id)),
      openChapter: (id) => {
        const { tree, canWrite, addSection } = current.current;
        const chapter = [...tree.parts.flatMap((p) => p.chapters), ...tree.looseChapters].find(
          (c) => c.id === id,
        );
        if (chapter?.sections.length === 0) {
          if (canWrite) void addSection(id);
          return;
        }
        setExpandedChapters((set) => toggle(set, id));
      },
      addSection: (id) => void current.current.addSection(id),
    }),
    [],
  );

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const onDragStart = (event: DragStartEvent) => setActive(String(event.active.id));
  const onDragEnd = (event: DragEndEvent) => {
    setActive(null);
    const dragged = event.active.data.current as { kind: RowKind; id: string } | undefined;
    const target = event.over?.data.current as { kind: RowKind; id: string } | undefined;
    if (!dragged || !target) return;
    const order = dropOrder(tree, dragged, target);
    if (!order) return;
    const rows = { part: parts.data, chapter: chapters.data, section: sections.data }[order.kind];
    setDropped({ order, rows });
    // Written and read again, the cache is the order's only keeper.
    void actions.reorder(order).finally(() => setDropped(null));
  };

  // The list scrolls with the whole panel; `scrollMargin` is where it starts in it.
  const scroller = useRef<HTMLElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    setScrollMargin(list.current?.offsetTop ?? 0);
  }, [canWrite, loaded]);

  // The dragged row and a row being renamed stay drawn wherever the list is scrolled.
  const keptKeys = [active, editingKey].filter((key) => key !== null);
  const kept = keptKeys
    .map((key) => rows.findIndex((row) => row.key === key))
    .filter((i) => i >= 0);
  const keptKey = kept.join(",");
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const extra = keptKey === "" ? [] : keptKey.split(",").map(Number);
      const missing = extra.filter((i) => i < range.count && !indexes.includes(i));
      return missing.length ? [...indexes, ...missing].sort((a, b) => a - b) : indexes;
    },
    [keptKey],
  );
  // No compiler memoises this component (nor is one set up); its rows are memoised by hand.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => ESTIMATED_HEIGHT[rows[index]!.type],
    getItemKey: (index) => rows[index]!.key,
    overscan: 4,
    scrollMargin,
    rangeExtractor,
  });
  const activeRow = active === null ? undefined : rows.find((row) => row.key === active);

  const renderRow = (row: FlatRow) => {
    switch (row.type) {
      case "part":
        return (
          <PartRow
            id={row.part.id}
            title={row.part.title}
            wordCount={row.part.word_count}
            target={row.part.target_word_count}
            open={row.open}
            canWrite={canWrite}
            handlers={handlers}
          />
        );
      case "chapter":
        return (
          <ChapterRow
            id={row.chapter.id}
            title={row.chapter.title}
            wordCount={row.chapter.word_count}
            target={row.chapter.target_word_count}
            status={row.chapter.status}
            hasSections={row.chapter.sections.length > 0}
            open={row.open}
            canWrite={canWrite}
            handlers={handlers}
          />
        );
      case "section":
        return (
          <SectionRow
            id={row.section.id}
            title={row.section.title}
            wordCount={row.section.word_count}
            target={row.section.target_word_count}
            status={row.section.status}
            selected={row.section.id === selectedSectionId}
            canWrite={canWrite}
            handlers={handlers}
          />
        );
      case "add-section":
        return <AddSectionRow chapterId={row.chapterId} handlers={handlers} />;
    }
  };

  const closeDialog = (open: boolean) => {
    if (!open) setDialogState(null);
  };

  return (
    <nav
      ref={scroller}
      aria-label="Structure"
      className="relative flex h-full flex-col gap-3 overflow-y-auto p-3"
    >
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
              onDragCancel={() => setActive(null)}
            >
              <div
                ref={list}
                className="relative w-full"
                style={{ height: virtualizer.getTotalSize() }}
                data-structure-rows={rows.filter((row) => row.type !== "add-section").length}
              >
                {virtualizer.getVirtualItems().map((item) => {
                  const row = rows[item.index]!;
                  return (
                    <div
                      key={item.key}
                      data-index={item.index}
                      ref={virtualizer.measureElement}
                      className={cn("absolute left-0 top-0 w-full pb-1", row.nested && "pl-3")}
                      style={{ transform: `translateY(${item.start - scrollMargin}px)` }}
                    >
                      <SortableContext
                        id={row.group}
                        items={row.items as string[]}
                        strategy={verticalListSortingStrategy}
                      >
                        {renderRow(row)}
                      </SortableContext>
                    </div>
                  );
                })}
              </div>
              <DragOverlay dropAnimation={null}>
                {activeRow ? <DragPreview row={activeRow} /> : null}
              </DragOverlay>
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
