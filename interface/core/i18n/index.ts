export { setupI18n, changeLanguage, loadTable } from "./i18n";
export * from "./languages";
