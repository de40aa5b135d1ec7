export { bookService, createBookService, type BookService } from "./data/bookService";
export { bookshelfKeys } from "./data/keys";
export { sectionContentToHtml, textToHtml } from "./model/content";
export { SECTION_STATUSES, statusInfo, type SectionStatus } from "./model/status";
export { assembleTree, progressPercent, sortByOrder, type ManuscriptTree } from "./model/tree";
export type * from "./model/types";
