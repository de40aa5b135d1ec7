// The section last opened in each book, kept in local storage as a JSON string.
import { logger } from "@/core/logging";

export const lastSectionKey = (bookId: string) => `last_section_${bookId}`;

/** The section last opened in this book, or null (an unreadable value is ignored). */
export function rememberedSection(bookId: string): string | null {
  try {
    const raw = localStorage.getItem(lastSectionKey(bookId));
    if (raw === null) return null;
    const value: unknown = JSON.parse(raw);
    return typeof value === "string" && value !== "" ? value : null;
  } catch (error) {
    logger.warn("Failed to restore last section:", { error });
    return null;
  }
}
