// The right panel for people who may see the planner. Until the book has planner data it invites
// the author to set the planner up; then it shows the plan's search and notes, and the planner's
// other panels as they are built.
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "react-router";
import { CompanionPlan } from "./CompanionPlan";
import { Button } from "@/shared/ui/button";
import { plannerCountsQuery } from "../../data/queries";
import { hasPlannerData } from "../../model/plannerData";

export function WritingCompanion({ bookId, bookType }: { bookId: string; bookType: string }) {
  const navigate = useNavigate();
  const counts = useQuery(plannerCountsQuery(bookId, true));
  const planner = `/app/planner?bookId=${bookId}`;
  return (
    <aside
      aria-label="Writing Companion"
      className="flex h-full flex-col gap-4 overflow-y-auto p-4"
    >
      <div className="flex items-center justify-between gap-2">
        <h2 className="font-semibold">Writing Companion</h2>
        <Button variant="outline" size="sm" onClick={() => void navigate(planner)}>
          Open Plotloom
        </Button>
      </div>
      {counts.isPending ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : hasPlannerData(counts.data, bookType) ? (
        <CompanionPlan bookId={bookId} />
      ) : (
        <div className="space-y-2 rounded-md border border-border p-4">
          <h3 className="font-medium">Get more from your writing with Plotloom</h3>
          <p className="text-sm text-muted-foreground">
            Plan your scenes, develop characters, and track your story&apos;s timeline - all
            accessible right here while you write.
          </p>
          <Link
            to={planner}
            className="text-sm font-medium text-primary underline-offset-4 hover:underline"
          >
            Set Up Plotloom for This Book
          </Link>
        </div>
      )}
    </aside>
  );
}
