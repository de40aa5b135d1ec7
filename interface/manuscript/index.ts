// What other features use of the manuscript: the book lists and the open book with the user's
// role, the book creation dialog, and the book and planner-count types.
export { CreateBookDialog } from "./components/CreateBookDialog";
export { useCreateBookFromDialog } from "./data/creation";
export { bookWithRoleQuery, ownedBooksQuery, sharedBooksQuery } from "./data/queries";
export { bookKeys, bookshelfKeys, seriesKeys } from "./data/keys";
export { normalisePlannerCounts } from "./data/bookService";
export { permissionsOf } from "./model/permissions";
export { ALL_GENRES } from "./model/genres";
export {
  PLANNER_COUNT_KEYS,
  type Book,
  type BookWithRole,
  type PlannerCounts,
  type SharedBook,
} from "./model/types";
export { bookService } from "./data/bookService";
