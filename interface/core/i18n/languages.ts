export interface InterfaceLanguage {
  code: string;
  /** The language's name in itself. */
  name: string;
  englishName: string;
  dir: "ltr" | "rtl";
}

export const LANGUAGES: readonly InterfaceLanguage[] = [
  { code: "en", name: "English", englishName: "English", dir: "ltr" },
  { code: "ar", name: "العربية", englishName: "Arabic", dir: "rtl" },
  { code: "ro", name: "Română", englishName: "Romanian", dir: "ltr" },
  { code: "es", name: "Español", englishName: "Spanish", dir: "ltr" },
  { code: "fr", name: "Français", englishName: "French", dir: "ltr" },
  { code: "de", name: "Deutsch", englishName: "German", dir: "ltr" },
  { code: "pt", name: "Português", englishName: "Portuguese", dir: "ltr" },
  { code: "it", name: "Italiano", englishName: "Italian", dir: "ltr" },
];

export const LANGUAGE_STORAGE_KEY = "calamo_language";
export const FALLBACK_LANGUAGE = "en";

/** The interface language a detected tag stands for: equal code, or a tag that starts with it. */
export function matchLanguage(tag: string | null | undefined): InterfaceLanguage | undefined {
  if (!tag) return undefined;
  const wanted = tag.toLowerCase();
  return LANGUAGES.find((language) => wanted === language.code || wanted.startsWith(language.code));
}

/** Sets the document's `lang` and `dir` for a language tag ("en" and "ltr" when unmatched). */
export function applyDocumentLanguage(
  tag: string | null | undefined,
  root = document.documentElement,
): void {
  const language = matchLanguage(tag);
  root.lang = language?.code ?? FALLBACK_LANGUAGE;
  root.dir = language?.dir ?? "ltr";
}

/**
 * The language the interface starts in, as the translation facility detects it: the stored
 * choice, else the first of the browser's languages the interface has (as the browser names it,
 * "pt-BR"), else English.
 */
export function startingLanguage(
  stored: string | null = readStoredLanguage(),
  preferred: readonly string[] = globalThis.navigator?.languages ?? [],
): string {
  if (stored) return stored;
  return preferred.find((tag) => matchLanguage(tag)) ?? FALLBACK_LANGUAGE;
}

/**
 * At start: sets the document's language and keeps a detected one as the stored choice, as the
 * translation facility does once it loads (with the screens that translate).
 */
export function startDocumentLanguage(): void {
  const stored = readStoredLanguage();
  const language = startingLanguage(stored);
  if (!stored) {
    try {
      localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    } catch {
      // storage refused (a private window): detected again next time
    }
  }
  applyDocumentLanguage(language);
}

function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null; // storage refused (a private window): the browser's languages decide
  }
}
