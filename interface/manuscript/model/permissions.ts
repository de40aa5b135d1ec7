import type { BookPermissions, BookRole } from "./types";

const NONE: BookPermissions = {
  canWrite: false,
  canComment: false,
  canShare: false,
  canViewPlotloom: false,
  canEditPlotloom: false,
  canDeleteBook: false,
};

const TABLE: Record<BookRole, BookPermissions> = {
  owner: {
    canWrite: true,
    canComment: true,
    canShare: true,
    canViewPlotloom: true,
    canEditPlotloom: true,
    canDeleteBook: true,
  },
  co_author: {
    ...NONE,
    canWrite: true,
    canComment: true,
    canViewPlotloom: true,
    canEditPlotloom: true,
  },
  editor: { ...NONE, canWrite: true, canComment: true },
  viewer: { ...NONE, canComment: true },
  none: NONE,
};

/** The permissions of a role on a book; an unknown role has none. */
export function permissionsOf(role: BookRole | string): BookPermissions {
  return Object.hasOwn(TABLE, role) ? TABLE[role as BookRole] : NONE;
}
