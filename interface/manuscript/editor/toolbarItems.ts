import type { ChainedCommands, Editor } from "@tiptap/core";
import {
  AlignCenter,
  AlignJustify,
  AlignLeft,
  AlignRight,
  Bold,
  Heading1,
  Heading2,
  Heading3,
  Italic,
  List,
  ListOrdered,
  type LucideIcon,
  Pilcrow,
  Quote,
  Redo2,
  RemoveFormatting,
  SeparatorHorizontal,
  Strikethrough,
  Subscript,
  Superscript,
  Underline,
  Undo2,
} from "lucide-react";

/** One formatting command of the toolbar: its name (also its tooltip), icon, key and effect. */
export interface FormatItem {
  id: string;
  label: string;
  icon: LucideIcon;
  /** Shown in the tooltip; "Mod" reads Ctrl, or ⌘ on macOS. */
  shortcut?: string;
  isActive?: (editor: Editor) => boolean;
  run: (chain: ChainedCommands) => ChainedCommands;
}

export const historyItems: FormatItem[] = [
  { id: "undo", label: "Undo", icon: Undo2, shortcut: "Mod+Z", run: (c) => c.undo() },
  { id: "redo", label: "Redo", icon: Redo2, shortcut: "Mod+Shift+Z", run: (c) => c.redo() },
];

export const styleItems: FormatItem[] = [
  {
    id: "paragraph",
    label: "Paragraph",
    icon: Pilcrow,
    shortcut: "Mod+Alt+0",
    isActive: (e) => e.isActive("paragraph"),
    run: (c) => c.setParagraph(),
  },
  ...([1, 2, 3] as const).map((level): FormatItem => ({
    id: `heading${level}`,
    label: `Heading ${level}`,
    icon: [Heading1, Heading2, Heading3][level - 1]!,
    shortcut: `Mod+Alt+${level}`,
    isActive: (e) => e.isActive("heading", { level }),
    run: (c) => c.setHeading({ level }),
  })),
];

export const markItems: FormatItem[] = [
  {
    id: "bold",
    label: "Bold",
    icon: Bold,
    shortcut: "Mod+B",
    isActive: (e) => e.isActive("bold"),
    run: (c) => c.toggleBold(),
  },
  {
    id: "italic",
    label: "Italic",
    icon: Italic,
    shortcut: "Mod+I",
    isActive: (e) => e.isActive("italic"),
    run: (c) => c.toggleItalic(),
  },
  {
    id: "underline",
    label: "Underline",
    icon: Underline,
    shortcut: "Mod+U",
    isActive: (e) => e.isActive("underline"),
    run: (c) => c.toggleUnderline(),
  },
  {
    id: "strike",
    label: "Strikethrough",
    icon: Strikethrough,
    shortcut: "Mod+Shift+S",
    isActive: (e) => e.isActive("strike"),
    run: (c) => c.toggleStrike(),
  },
];

const alignments = [
  ["left", "Align Left", AlignLeft, "L"],
  ["center", "Align Center", AlignCenter, "E"],
  ["right", "Align Right", AlignRight, "R"],
  ["justify", "Justify", AlignJustify, "J"],
] as const;

export const alignItems: FormatItem[] = alignments.map(([alignment, label, icon, key]) => ({
  id: `align-${alignment}`,
  label,
  icon,
  shortcut: `Mod+Shift+${key}`,
  isActive: (e) => e.isActive({ textAlign: alignment }),
  run: (c) => c.setTextAlign(alignment),
}));

export const listItems: FormatItem[] = [
  {
    id: "bulletList",
    label: "Bullet List",
    icon: List,
    shortcut: "Mod+Shift+8",
    isActive: (e) => e.isActive("bulletList"),
    run: (c) => c.toggleBulletList(),
  },
  {
    id: "orderedList",
    label: "Ordered List",
    icon: ListOrdered,
    shortcut: "Mod+Shift+7",
    isActive: (e) => e.isActive("orderedList"),
    run: (c) => c.toggleOrderedList(),
  },
];

/** Every mark but the comment anchors: clearing formatting must not detach a comment. */
function clearFormatting(chain: ChainedCommands): ChainedCommands {
  return chain.command(({ tr, state }) => {
    const { from, to } = tr.selection;
    for (const markType of Object.values(state.schema.marks)) {
      if (markType.name !== "commentAnchor") tr.removeMark(from, to, markType);
    }
    tr.setStoredMarks([]);
    return true;
  });
}

export const moreItems: FormatItem[] = [
  {
    id: "blockquote",
    label: "Blockquote",
    icon: Quote,
    shortcut: "Mod+Shift+B",
    isActive: (e) => e.isActive("blockquote"),
    run: (c) => c.toggleBlockquote(),
  },
  {
    id: "sceneBreak",
    label: "Scene Break",
    icon: SeparatorHorizontal,
    run: (c) => c.setHorizontalRule(),
  },
  {
    id: "subscript",
    label: "Subscript",
    icon: Subscript,
    shortcut: "Mod+,",
    isActive: (e) => e.isActive("subscript"),
    run: (c) => c.toggleSubscript(),
  },
  {
    id: "superscript",
    label: "Superscript",
    icon: Superscript,
    shortcut: "Mod+.",
    isActive: (e) => e.isActive("superscript"),
    run: (c) => c.toggleSuperscript(),
  },
  {
    id: "clearFormatting",
    label: "Clear Formatting",
    icon: RemoveFormatting,
    run: clearFormatting,
  },
];

const isMac = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform);

/** A shortcut as this platform writes it: "Ctrl+B", or "⌘+B" on macOS. */
export function shortcutLabel(shortcut: string): string {
  return shortcut.replace("Mod", isMac ? "⌘" : "Ctrl");
}
