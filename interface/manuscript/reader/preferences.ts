// The reader's type size and colour theme, kept in the browser across books and sessions.
import { logger } from "@/core/logging";

export const READER_PREFERENCES_KEY = "calamo-reader-preferences";

export type ReaderFontSize = "small" | "medium" | "large" | "xlarge";
export type ReaderTheme = "light" | "sepia" | "dark";
export interface ReaderPreferences {
  fontSize: ReaderFontSize;
  theme: ReaderTheme;
}

export const FONT_SIZES: readonly ReaderFontSize[] = ["small", "medium", "large", "xlarge"];
export const THEMES: readonly ReaderTheme[] = ["light", "sepia", "dark"];
export const DEFAULT_PREFERENCES: ReaderPreferences = { fontSize: "medium", theme: "light" };

export function readPreferences(): ReaderPreferences {
  try {
    const raw = localStorage.getItem(READER_PREFERENCES_KEY);
    if (raw === null) return DEFAULT_PREFERENCES;
    const value = JSON.parse(raw) as Partial<ReaderPreferences> | null;
    return {
      fontSize: FONT_SIZES.includes(value?.fontSize as ReaderFontSize)
        ? (value?.fontSize as ReaderFontSize)
        : DEFAULT_PREFERENCES.fontSize,
      theme: THEMES.includes(value?.theme as ReaderTheme)
        ? (value?.theme as ReaderTheme)
        : DEFAULT_PREFERENCES.theme,
    };
  } catch (error) {
    logger.error("Error reading preferences:", error);
    return DEFAULT_PREFERENCES;
  }
}

export function storePreferences(preferences: ReaderPreferences): void {
  try {
    localStorage.setItem(READER_PREFERENCES_KEY, JSON.stringify(preferences));
  } catch (error) {
    logger.error("Error storing preferences:", error);
  }
}
