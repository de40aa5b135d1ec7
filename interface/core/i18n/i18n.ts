import i18next, { type i18n } from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import resourcesToBackend from "i18next-resources-to-backend";
import en from "./locales/en.json";
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  LANGUAGES,
  applyDocumentLanguage,
} from "./languages";

// English ships with the entry script because it is the fallback of every other language; the
// other tables load when their language is chosen.
const otherTables = import.meta.glob<{ default: Record<string, unknown> }>([
  "./locales/*.json",
  "!./locales/en.json",
]);

export function loadTable(language: string): Promise<Record<string, unknown>> {
  if (language === FALLBACK_LANGUAGE) return Promise.resolve(en);
  const load = otherTables[`./locales/${language}.json`];
  if (!load) return Promise.reject(new Error(`No translation table for ${language}`));
  return load().then((module) => module.default);
}

/** Starts the translation facility once; later calls return the same instance. */
export function setupI18n(instance: i18n = i18next): i18n {
  if (instance.isInitialized) return instance;
  instance.on("languageChanged", (language) => applyDocumentLanguage(language));
  void instance
    .use(LanguageDetector)
    .use(resourcesToBackend((language: string) => loadTable(language)))
    .use(initReactI18next)
    .init({
      resources: { en: { common: en } },
      partialBundledLanguages: true,
      supportedLngs: LANGUAGES.map((language) => language.code),
      nonExplicitSupportedLngs: true,
      load: "languageOnly",
      fallbackLng: FALLBACK_LANGUAGE,
      ns: ["common"],
      defaultNS: "common",
      interpolation: { escapeValue: false },
      returnNull: false,
      detection: {
        order: ["localStorage", "navigator"],
        lookupLocalStorage: LANGUAGE_STORAGE_KEY,
        caches: ["localStorage"],
      },
      react: { useSuspense: false },
    });
  return instance;
}

export function changeLanguage(code: string): Promise<unknown> {
  return setupI18n().changeLanguage(code);
}
