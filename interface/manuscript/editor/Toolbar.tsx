import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import { ChevronDown, Ellipsis, MessageSquarePlus, Type } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import { cn } from "@/shared/ui/cn";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/shared/ui/dropdown-menu";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/shared/ui/tooltip";
import {
  alignItems,
  type FormatItem,
  historyItems,
  listItems,
  markItems,
  moreItems,
  shortcutLabel,
  styleItems,
} from "./toolbarItems";

const activeItems = [...styleItems, ...markItems, ...alignItems, ...listItems, ...moreItems];

interface ToolbarState {
  active: Record<string, boolean>;
  canUndo: boolean;
  canRedo: boolean;
}

/** Reads only what the toolbar shows, so typing re-renders it only when one of these changes. */
function selectToolbarState({ editor }: { editor: Editor }): ToolbarState {
  const active: Record<string, boolean> = {};
  for (const item of activeItems) if (item.isActive) active[item.id] = item.isActive(editor);
  return { active, canUndo: editor.can().undo(), canRedo: editor.can().redo() };
}

function sameToolbarState(a: ToolbarState, b: ToolbarState | null): boolean {
  if (!b || a.canUndo !== b.canUndo || a.canRedo !== b.canRedo) return false;
  return Object.keys(a.active).every((id) => a.active[id] === b.active[id]);
}

// A mouse press on a toolbar button must not move the focus (and the caret) out of the text.
const keepTextFocus = (event: MouseEvent) => event.preventDefault();

function TipContent({ label, shortcut }: { label: string; shortcut?: string | undefined }) {
  return (
    <TooltipContent>
      {label}
      {shortcut && <span className="ml-2 text-muted-foreground">{shortcutLabel(shortcut)}</span>}
    </TooltipContent>
  );
}

function ToolbarButton({
  label,
  shortcut,
  active = false,
  disabled = false,
  className,
  onClick,
  children,
}: {
  label: string;
  shortcut?: string | undefined;
  active?: boolean;
  disabled?: boolean;
  className?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={label}
          aria-pressed={active}
          disabled={disabled}
          data-active={active || undefined}
          onMouseDown={keepTextFocus}
          onClick={onClick}
          className={cn(
            "inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground disabled:pointer-events-none disabled:opacity-40 [&_svg]:size-4",
            active && "bg-accent text-accent-foreground",
            className,
          )}
        >
          {children}
        </button>
      </TooltipTrigger>
      <TipContent label={label} shortcut={shortcut} />
    </Tooltip>
  );
}

function ToolbarMenu({
  editor,
  label,
  tooltip,
  trigger,
  items,
  active,
}: {
  editor: Editor;
  label: string;
  tooltip: string;
  trigger: ReactNode;
  items: FormatItem[];
  active: Record<string, boolean>;
}) {
  return (
    <DropdownMenu modal={false}>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger asChild>
            <button
              type="button"
              aria-label={label}
              onMouseDown={keepTextFocus}
              className="inline-flex h-8 shrink-0 items-center gap-1 rounded-md px-2 text-sm text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground data-[state=open]:bg-accent [&_svg]:size-4"
            >
              {trigger}
            </button>
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TipContent label={tooltip} />
      </Tooltip>
      {/* Closing the menu hands the focus back to the text, not to the menu's button. */}
      <DropdownMenuContent align="start" onCloseAutoFocus={(event) => event.preventDefault()}>
        {items.map((item) => (
          <DropdownMenuItem
            key={item.id}
            data-state={active[item.id] ? "checked" : undefined}
            onSelect={() => item.run(editor.chain().focus()).run()}
          >
            <item.icon aria-hidden="true" />
            <span className="flex-1">{item.label}</span>
            {item.shortcut && (
              <span className="text-xs text-muted-foreground">{shortcutLabel(item.shortcut)}</span>
            )}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function Separator() {
  return <div className="mx-1 h-5 w-px shrink-0 bg-border" aria-hidden="true" />;
}

export function Toolbar({
  editor,
  onAddComment,
}: {
  editor: Editor;
  onAddComment?: (() => void) | undefined;
}) {
  const state = useEditorState({
    editor,
    selector: selectToolbarState,
    equalityFn: sameToolbarState,
  });
  const { active } = state;
  const run = (item: FormatItem) => item.run(editor.chain().focus()).run();
  const button = (item: FormatItem, className?: string) => (
    <ToolbarButton
      key={item.id}
      label={item.label}
      shortcut={item.shortcut}
      active={active[item.id] ?? false}
      className={className}
      onClick={() => run(item)}
    >
      <item.icon aria-hidden="true" />
    </ToolbarButton>
  );
  const currentStyle = styleItems.find((item) => active[item.id]) ?? styleItems[0]!;

  return (
    <div
      role="toolbar"
      aria-label="Formatting"
      className="sticky top-0 z-10 flex flex-wrap items-center gap-0.5 border-b border-border bg-background/95 p-1 backdrop-blur"
    >
      {historyItems.map((item) => (
        <ToolbarButton
          key={item.id}
          label={item.label}
          shortcut={item.shortcut}
          disabled={item.id === "undo" ? !state.canUndo : !state.canRedo}
          onClick={() => run(item)}
        >
          <item.icon aria-hidden="true" />
        </ToolbarButton>
      ))}
      <Separator />
      <ToolbarMenu
        editor={editor}
        label="Style"
        tooltip="Text Styles"
        items={styleItems}
        active={active}
        trigger={
          <>
            <Type aria-hidden="true" />
            <span className="hidden w-20 text-left sm:inline">{currentStyle.label}</span>
            <ChevronDown aria-hidden="true" />
          </>
        }
      />
      <Separator />
      {markItems.map((item) => button(item))}
      <Separator />
      <div className="hidden items-center gap-0.5 sm:flex">
        {alignItems.map((item) => button(item))}
        <Separator />
      </div>
      {listItems.map((item) => button(item))}
      <Separator />
      <ToolbarMenu
        editor={editor}
        label="More Formatting"
        tooltip="More Formatting"
        items={moreItems}
        active={active}
        trigger={<Ellipsis aria-hidden="true" />}
      />
      {onAddComment && (
        <>
          <Separator />
          <ToolbarButton label="Add Comment" onClick={onAddComment}>
            <MessageSquarePlus aria-hidden="true" />
          </ToolbarButton>
        </>
      )}
    </div>
  );
}
