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
