// The translation facility (i18next and the tables) loads with the screens that translate their
// text: the onboarding screen starts it (see ./i18n), a language change elsewhere loads it first.
// Boot only sets the document's language from the stored choice (startingLanguage).
export * from "./languages";

/** Switches the interface language, loading the translation facility first when needed. */
export async function changeLanguage(code: string): Promise<unknown> {
  const { changeLanguage: change } = await import("./i18n");
  return change(code);
}
