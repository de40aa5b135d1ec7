// Every user command of the program, defined once: its id, its label (and the words a surface
// uses instead, where the screens say it differently), its shortcut, when it is available and
// what it does. The header, the footer, the menus and the desktop bridge render or dispatch
// from here; a new command (the editor's export, focus mode, share…) is one more entry.

import { Eye, LifeBuoy, LogOut, Settings, Shield, type LucideIcon } from "lucide-react";
import type { HostEvent } from "@/core/host/host";
import { openSupportDialog } from "@/core/support/registry";
import { hasFocusMode, requestFocusModeToggle } from "./focusMode";
import { requestUpdateCheck } from "./updateCheck";

/** Where a command is shown or from where it is dispatched. */
export type Surface = "header" | "footer" | "menu" | "mobileMenu" | "host";

/** What a command may use when it runs. */
export interface ActionContext {
  navigate: (path: string) => void;
  signOut: () => void;
  toggleTheme: () => void;
  isAdmin: boolean;
  desktop: boolean;
}

export interface Action {
  id: string;
  label: string;
  /** The words a surface shows instead of `label`. */
  labels?: Partial<Record<Surface, string>>;
  /** Key combination, in the form "Mod+Shift+E" ("Mod" is Ctrl, or Cmd on macOS). */
  shortcut?: string;
  icon?: LucideIcon;
  /** The host event (a menu item of the desktop program) that dispatches the command. */
  hostEvent?: HostEvent;
  available?: (context: ActionContext) => boolean;
  /** `payload` is what the host event carried, if it came from there. */
  run: (context: ActionContext, payload?: unknown) => void;
}

export const ACTIONS = {
  openSupport: {
    id: "support.open",
    label: "Get Support & Feedback",
    labels: { footer: "Get Support" },
    icon: LifeBuoy,
    hostEvent: "open-support",
    // The category ("bug", "feature", "question"…); none means "feature".
    run: (_context, category) =>
      openSupportDialog(typeof category === "string" && category ? category : "feature"),
  },
  openSettings: {
    id: "settings.open",
    label: "Settings",
    icon: Settings,
    run: (context) => context.navigate("/app/settings"),
  },
  openAdmin: {
    id: "admin.open",
    label: "Admin",
    icon: Shield,
    available: (context) => context.isAdmin,
    run: (context) => context.navigate("/admin"),
  },
  signOut: {
    id: "session.sign-out",
    label: "Sign Out",
    // The side menu has always said "Log Out"; the mobile menu "Sign Out".
    labels: { menu: "Log Out" },
    icon: LogOut,
    run: (context) => context.signOut(),
  },
  checkForUpdates: {
    id: "updates.check",
    label: "Check for Updates",
    // The checker listens for the host's "check-for-updates" itself (it also checks silently
    // after start); this entry is for the commands of the interface.
    available: (context) => context.desktop,
    run: () => requestUpdateCheck(),
  },
  toggleFocusMode: {
    id: "editor.focus-mode",
    label: "Toggle focus mode",
    shortcut: "Mod+Shift+F",
    icon: Eye,
    // Only the editor workspace has a focus mode; it also decides when a section is open.
    available: () => hasFocusMode(),
    run: () => requestFocusModeToggle(),
  },
  toggleTheme: {
    id: "theme.toggle",
    label: "Toggle theme",
    run: (context) => context.toggleTheme(),
  },
} as const satisfies Record<string, Action>;

export type ActionName = keyof typeof ACTIONS;

/** The words `action` shows on `surface`. */
export function labelOf(action: Action, surface: Surface): string {
  return action.labels?.[surface] ?? action.label;
}

export function isAvailable(action: Action, context: ActionContext): boolean {
  return action.available?.(context) ?? true;
}

/** Runs `action` when it is available; answers whether it ran. */
export function dispatch(action: Action, context: ActionContext, payload?: unknown): boolean {
  if (!isAvailable(action, context)) return false;
  action.run(context, payload);
  return true;
}

/** The commands a host event dispatches. */
export function actionsForHostEvent(event: HostEvent): Action[] {
  return Object.values(ACTIONS).filter((action: Action) => action.hostEvent === event);
}

/** The host events that dispatch a command, each once. */
export const HOST_COMMAND_EVENTS: readonly HostEvent[] = [
  ...new Set(Object.values(ACTIONS).flatMap((action: Action) => action.hostEvent ?? [])),
];
