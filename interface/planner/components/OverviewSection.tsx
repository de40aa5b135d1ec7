// The overview of a book's plan: quick stats, writing goals, planning progress, recent timeline
// events, quick actions and the book overview text.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import type { Book, PlannerCounts } from "@/manuscript";
import { Button } from "@/shared/ui/button";
import { Card } from "@/shared/ui/card";
import { Field, TextArea } from "@/shared/ui/field";
import { ProgressBar } from "@/shared/ui/progress";
import type { WritingGoals } from "../data/plannerService";
import { timelineQuery, useSavePlan } from "../data/queries";
import { readGoals, type GoalsErrors, type GoalsForm } from "../model/goals";
import { isNonFiction, plannedItems } from "../model/sections";
import { PlannerExportDialog } from "./PlannerExportDialog";

export type PlannedBook = Book & {
  book_overview?: string | null;
  daily_word_goal?: number;
  target_completion_date?: string | null;
  writing_goals?: WritingGoals | null;
};

const draftKey = (bookId: string) => `planner-overview-draft-${bookId}`;

function OverviewText({ userId, book }: { userId: string; book: PlannedBook }) {
  const save = useSavePlan(userId, book.id);
  // An unsaved edit survives a closed window: it is kept locally until saved or cancelled.
  const [draft, setDraft] = useState<string | null>(() => localStorage.getItem(draftKey(book.id)));
  useEffect(() => {
    if (draft === null) localStorage.removeItem(draftKey(book.id));
    else localStorage.setItem(draftKey(book.id), draft);
  }, [book.id, draft]);
  const handleSave = () => {
    if (draft === null) return;
    save.mutate(
      {
        fields: { book_overview: draft.trim() === "" ? null : draft },
        success: ["Book overview updated", "Your book overview has been saved"],
        failure: "Failed to update book overview",
      },
      { onSuccess: () => setDraft(null) },
    );
  };
  return (
    <Card className="space-y-3 p-5">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">Book Overview / Bible</h3>
        {draft === null && (
          <Button size="sm" variant="outline" onClick={() => setDraft(book.book_overview ?? "")}>
            Edit
          </Button>
        )}
      </div>
      {draft === null ? (
        <p className="whitespace-pre-wrap text-sm" data-testid="book-overview">
          {book.book_overview || "No book overview yet. Click edit to add one."}
        </p>
      ) : (
        <>
          <TextArea
            aria-label="Book overview"
            rows={8}
            value={draft}
            placeholder="Write your book overview, bible, or high-level description here..."
            onChange={(e) => setDraft(e.target.value)}
          />
          <div className="flex gap-2">
            <Button onClick={handleSave} disabled={save.isPending}>
              {save.isPending ? "Saving..." : "Save"}
            </Button>
            <Button variant="outline" onClick={() => setDraft(null)} disabled={save.isPending}>
              Cancel
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}

function GoalsCard({ userId, book }: { userId: string; book: PlannedBook }) {
  const save = useSavePlan(userId, book.id);
  const goals = book.writing_goals;
  const target = book.target_word_count;
  const daily = book.daily_word_goal ?? goals?.daily_word_goal ?? 0;
  const date = book.target_completion_date ?? (goals?.target_completion_date || "");
  const [form, setForm] = useState<GoalsForm | null>(null);
  const [errors, setErrors] = useState<GoalsErrors>({});
  const words = book.current_word_count;
  const handleSave = () => {
    if (!form) return;
    const read = readGoals(form, words);
    if (!read.goals) {
      setErrors(read.errors);
      return;
    }
    setErrors({});
    const g = read.goals;
    save.mutate(
      {
        fields: {
          writing_goals: g,
          target_word_count: g.target_word_count,
          daily_word_goal: g.daily_word_goal,
          target_completion_date: g.target_completion_date || null,
        },
        success: ["Writing goals updated", "Your writing goals have been saved"],
        failure: "Failed to update writing goals",
      },
      { onSuccess: () => setForm(null) },
    );
  };
  return (
    <Card className="space-y-3 p-5" data-testid="goals-card">
      <div className="flex items-center justify-between">
        <h3 className="font-semibold">Writing Goals</h3>
        {!form && (
          <Button
            size="sm"
            variant="outline"
            onClick={() =>
              setForm({ target: String(target || ""), daily: String(daily || ""), date })
            }
          >
            {target > 0 ? "Edit Goals" : "Set Goals"}
          </Button>
        )}
      </div>
      {form ? (
        <div className="space-y-3">
          <Field
            id="goal-target"
            label="Target Word Count"
            inputMode="numeric"
            value={form.target}
            error={errors.target}
            onChange={(e) => setForm({ ...form, target: e.target.value })}
          />
          <Field
            id="goal-daily"
            label="Daily Word Goal"
            inputMode="numeric"
            value={form.daily}
            error={errors.daily}
            onChange={(e) => setForm({ ...form, daily: e.target.value })}
          />
          <Field
            id="goal-date"
            label="Target Completion Date"
            type="date"
            value={form.date}
            error={errors.date}
            onChange={(e) => setForm({ ...form, date: e.target.value })}
          />
          <div className="flex gap-2">
            <Button onClick={handleSave} disabled={save.isPending}>
              {save.isPending ? "Saving..." : "Save"}
            </Button>
            <Button variant="outline" onClick={() => setForm(null)} disabled={save.isPending}>
              Cancel
            </Button>
          </div>
        </div>
      ) : target > 0 ? (
        <div className="space-y-2 text-sm">
          <ProgressBar percent={Math.min(100, (words / target) * 100)} label="Word goal progress" />
          <p>
            {words.toLocaleString()} / {target.toLocaleString()} words
          </p>
          {daily > 0 && <p>Daily goal: {daily.toLocaleString()} words</p>}
          {date && <p>Target completion: {date}</p>}
        </div>
      ) : (
        <p className="text-sm text-muted-foreground">No writing goals set yet.</p>
      )}
    </Card>
  );
}

export function OverviewSection({
  userId,
  book,
  counts,
  onSection,
  onStartWriting,
}: {
  userId: string;
  book: PlannedBook;
  counts: PlannerCounts;
  onSection: (id: string) => void;
  onStartWriting: () => void;
}) {
  const nonFiction = isNonFiction(book.book_type);
  const started = plannedItems(book.book_type, counts) > 0;
  const timeline = useQuery(timelineQuery(book.id));
  const [exportOpen, setExportOpen] = useState(false);
  const progress: [string, number][] = nonFiction
    ? [
        ["Outline Items", counts.outline],
        ["Research", counts.research],
        ["Concepts", counts.concepts],
        ["Topics", counts.topics],
      ]
    : [
        ["Outline Items", counts.outline],
        ["Characters", counts.characters],
        ["Plot Arcs", counts.arcs],
        ["Locations", counts.locations],
      ];
  const actions: [string, string][] = nonFiction
    ? [
        ["Add Chapter", "chapters"],
        ["Add Argument", "arguments"],
        ["Add Key Concept", "concepts"],
        ["Add Source", "research"],
        ["Add Case Study", "case-studies"],
      ]
    : [
        ["Add Character", "characters"],
        ["Add Scene", "outline"],
        ["Create Arc", "arcs"],
        ["Add Location", "world"],
      ];
  return (
    <div className="space-y-4">
      <div className="flex flex-wrap gap-4 text-sm text-muted-foreground">
        <span>{nonFiction ? "Non-Fiction" : "Fiction"}</span>
        <span>Status: {book.status}</span>
        {book.series_id && <span>Series: Book #{book.series_order ?? "?"}</span>}
      </div>
      <Card className="flex flex-wrap items-center justify-between gap-2 p-5">
        <h3 className="font-semibold">Quick Stats &amp; Writing Goals</h3>
        <div className="flex gap-2">
          {started ? (
            <Button variant="outline" onClick={() => setExportOpen(true)}>
              Export All
            </Button>
          ) : (
            <Button onClick={() => onSection("outline")}>Start Planning</Button>
          )}
          {book.status === "planning" && (
            <Button variant="outline" onClick={onStartWriting}>
              Start Writing
            </Button>
          )}
        </div>
      </Card>
      <div className="grid gap-4 md:grid-cols-2">
        <GoalsCard userId={userId} book={book} />
        <Card className="space-y-3 p-5">
          <h3 className="font-semibold">Planning Progress</h3>
          {started ? (
            <dl className="grid grid-cols-2 gap-2 text-sm">
              {progress.map(([label, n]) => (
                <div key={label}>
                  <dt className="text-muted-foreground">{label}</dt>
                  <dd className="text-lg font-semibold">{n}</dd>
                </div>
              ))}
            </dl>
          ) : (
            <p className="text-sm text-muted-foreground">
              Your planning journey starts here.{" "}
              {nonFiction
                ? "Start with your thesis and the chapters that carry it."
                : "Start with an outline of your story's parts, chapters and scenes."}
            </p>
          )}
        </Card>
      </div>
      <Card className="space-y-2 p-5">
        <div className="flex items-center justify-between">
          <h3 className="font-semibold">Timeline</h3>
          <Button size="sm" variant="outline" onClick={() => onSection("timeline")}>
            Recent Timeline Events
          </Button>
        </div>
        {(timeline.data ?? []).length === 0 ? (
          <p className="text-sm text-muted-foreground">No timeline events yet.</p>
        ) : (
          <ul className="space-y-1 text-sm">
            {(timeline.data ?? []).slice(-5).map((e) => (
              <li key={e.id}>
                <span className="font-medium">{e.title}</span>
                {e.event_date && <span className="text-muted-foreground"> · {e.event_date}</span>}
              </li>
            ))}
          </ul>
        )}
      </Card>
      <Card className="space-y-2 p-5">
        <h3 className="font-semibold">Quick Actions</h3>
        <div className="flex flex-wrap gap-2">
          {actions.map(([label, section]) => (
            <Button key={label} size="sm" variant="outline" onClick={() => onSection(section)}>
              {label}
            </Button>
          ))}
        </div>
      </Card>
      <OverviewText userId={userId} book={book} />
      {exportOpen && (
        <PlannerExportDialog kind="planner" bookId={book.id} open onOpenChange={setExportOpen} />
      )}
    </div>
  );
}
