export interface NavEntry {
  label: string;
  path: string;
  /** Left out of the mobile program. */
  desktopAndWebOnly?: boolean;
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { label: "Dashboard", path: "/app" },
  { label: "Ideary", path: "/app/ideary" },
  { label: "Plotloom", path: "/app/planner", desktopAndWebOnly: true },
  { label: "Manuscript", path: "/app/books" },
  { label: "Commons", path: "/app/community" },
  { label: "Imprint", path: "/app/imprint" },
];

export function navEntries(mobileProgram: boolean): NavEntry[] {
  return NAV_ENTRIES.filter((entry) => !(mobileProgram && entry.desktopAndWebOnly));
}

export function isEntryActive(entry: NavEntry, pathname: string): boolean {
  if (entry.path === "/app") return pathname === "/app";
  return pathname.startsWith(entry.path);
}

/** The assistant's button shows on every signed-in screen but the planner and a book's editor. */
export function showsAssistantButton(pathname: string): boolean {
  if (pathname.startsWith("/app/planner")) return false;
  return !/^\/app\/book\/[^/]+\/?$/.test(pathname);
}
