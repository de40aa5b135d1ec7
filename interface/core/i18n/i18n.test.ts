import i18next from "i18next";
import { describe, expect, it } from "vitest";
import ar from "./locales/ar.json";
import de from "./locales/de.json";
import en from "./locales/en.json";
import es from "./locales/es.json";
import fr from "./locales/fr.json";
import it_ from "./locales/it.json";
import pt from "./locales/pt.json";
import ro from "./locales/ro.json";
import { setupI18n } from "./i18n";
import {
  applyDocumentLanguage,
  LANGUAGE_STORAGE_KEY,
  matchLanguage,
  startingLanguage,
} from "./languages";

function keysOf(table: object, prefix = ""): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    value && typeof value === "object" ? keysOf(value, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

describe("language matching", () => {
  it.each([
    ["en", "en", "ltr"],
    ["ar", "ar", "rtl"],
    ["pt-BR", "pt", "ltr"],
    ["de-AT", "de", "ltr"],
    ["FR-ca", "fr", "ltr"],
    ["ja", "en", "ltr"],
    ["", "en", "ltr"],
  ])("%s → lang %s, dir %s", (tag, lang, dir) => {
    const root = document.createElement("html");
    applyDocumentLanguage(tag, root);
    expect(root.lang).toBe(lang);
    expect(root.dir).toBe(dir);
  });

  it("answers nothing for an unknown language", () => {
    expect(matchLanguage("zh-Hans")).toBeUndefined();
  });

  it.each([
    ["the stored choice", "ar", ["de-DE"], "ar"],
    ["the browser's first language the interface has", null, ["ja", "pt-BR", "de"], "pt-BR"],
    ["English when none matches", null, ["ja", "zh"], "en"],
  ])("starts the document in %s", (_case, stored, preferred, expected) => {
    expect(startingLanguage(stored, preferred)).toBe(expected);
  });
});

describe("translation tables", () => {
  it.each(Object.entries({ ar, de, es, fr, it: it_, pt, ro }))(
    "%s holds every English key",
    (_code, table) => {
      expect(keysOf(table).sort()).toEqual(keysOf(en).sort());
    },
  );

  it("keeps the interpolation markers in every language", () => {
    for (const table of [ar, de, es, fr, it_, pt, ro]) {
      expect(table.onboarding.stepOf).toContain("{{current}}");
      expect(table.onboarding.stepOf).toContain("{{total}}");
    }
  });
});

describe("translation facility", () => {
  it("starts in the stored language, follows changes on the document and caches them", async () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, "ar");
    const instance = setupI18n(i18next.createInstance());
    await new Promise<void>((resolve) => {
      if (instance.hasLoadedNamespace("common") && instance.language === "ar") resolve();
      else instance.on("loaded", () => resolve());
    });
    expect(instance.language).toBe("ar");
    expect(document.documentElement.dir).toBe("rtl");
    expect(instance.t("auth.welcomeBack")).toBe("مرحبًا بعودتك");

    await instance.changeLanguage("pt-BR");
    expect(document.documentElement.lang).toBe("pt");
    expect(document.documentElement.dir).toBe("ltr");
    expect(instance.t("onboarding.stepOf", { current: 2, total: 5 })).toBe("Etapa 2 de 5");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("pt-BR");

    // A key no table has shows the call site's default text.
    expect(instance.t("settings.notThere", { defaultValue: "Writing Preferences" })).toBe(
      "Writing Preferences",
    );
  });
});
