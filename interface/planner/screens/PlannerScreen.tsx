import { useSearchParams } from "react-router";
import { BookPlanner } from "../components/BookPlanner";
import { PlannerHome } from "../components/PlannerHome";

/** `/app/planner`: the planner home, or one book's planner when the address names a book. */
export default function PlannerScreen() {
  const [params] = useSearchParams();
  const bookId = params.get("bookId");
  return bookId ? <BookPlanner bookId={bookId} /> : <PlannerHome />;
}
