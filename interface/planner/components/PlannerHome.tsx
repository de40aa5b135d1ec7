// The planner home: the user's plans, the plans shared with them as co-author, and their series.
import { useQuery } from "@tanstack/react-query";
import { BookOpen, Layers, MapPin, Plus, Search, Users } from "lucide-react";
import { useCallback, useState } from "react";
import { useNavigate } from "react-router";
import { Header } from "@/core/layout/Header";
import { useSignedInUser } from "@/core/session";
import {
  CreateBookDialog,
  ownedBooksQuery,
  sharedBooksQuery,
  useCreateBookFromDialog,
  type Book,
  type PlannerCounts,
} from "@/manuscript";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { Card } from "@/shared/ui/card";
import { ProgressBar } from "@/shared/ui/progress";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/shared/ui/tabs";
import { batchCountsQuery, seriesQuery, useReloadSeries } from "../data/queries";
import { cardCounters, isNonFiction, plannedItems, plannedLabel } from "../model/sections";
import { CreateSeriesDialog } from "./CreateSeriesDialog";
import { PlannerSearchDialog, SearchBar } from "./PlannerSearch";
import { useSearchShortcut } from "./searchShortcut";

const GRID = "grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3";

function Empty({
  title,
  text,
  action,
}: {
  title: string;
  text: string;
  action?: { label: string; onClick: () => void };
}) {
  return (
    <Card className="flex flex-col items-center gap-3 py-12 text-center">
      <BookOpen className="size-10 text-muted-foreground" aria-hidden="true" />
      <h3 className="text-lg font-semibold">{title}</h3>
      <p className="text-sm text-muted-foreground">{text}</p>
      {action && (
        <Button onClick={action.onClick}>
          <Plus aria-hidden="true" />
          {action.label}
        </Button>
      )}
    </Card>
  );
}

const ICONS = {
  characters: Users,
  arcs: Layers,
  locations: MapPin,
  research: BookOpen,
  concepts: Layers,
  topics: MapPin,
} as const;

function PlanCard({
  book,
  counts,
  byline,
  shared,
}: {
  book: Book;
  counts: PlannerCounts | undefined;
  byline: string;
  shared: boolean;
}) {
  const navigate = useNavigate();
  const open = () => void navigate(`/app/planner?bookId=${book.id}`);
  const started = plannedItems(book.book_type, counts) > 0;
  const percent =
    book.target_word_count > 0
      ? Math.min(100, (book.current_word_count / book.target_word_count) * 100)
      : 0;
  return (
    <Card
      className="flex cursor-pointer flex-col gap-3 p-5"
      onClick={open}
      data-plan-card={book.id}
    >
      <div className="flex items-start justify-between gap-2">
        <h3 className="font-serif text-lg font-semibold">{book.title}</h3>
        <Badge>{book.status}</Badge>
      </div>
      <div className="flex flex-wrap gap-2 text-xs">
        <Badge tone="blue">{isNonFiction(book.book_type) ? "Non-Fiction" : "Fiction"}</Badge>
        {shared && <Badge tone="green">Co-Author</Badge>}
      </div>
      <p className="text-sm text-muted-foreground">{book.subtitle || `by ${byline}`}</p>
      {shared && <p className="text-xs text-muted-foreground">Shared with you</p>}
      <p className="text-sm">
        <span className="font-medium">Plotloom</span>{" "}
        <span data-testid="plan-items">{plannedLabel(book.book_type, counts)}</span>
      </p>
      {book.status !== "planning" && <ProgressBar percent={percent} label="Word progress" />}
      <div className="flex gap-3 text-xs text-muted-foreground">
        {cardCounters(book.book_type, counts).map(({ key, label, n }) => {
          const Icon = ICONS[key as keyof typeof ICONS];
          return (
            <span key={key} className="flex items-center gap-1" title={label}>
              <Icon className="size-3" aria-hidden="true" />
              {n}
            </span>
          );
        })}
      </div>
      <div className="mt-auto flex gap-2" onClick={(e) => e.stopPropagation()}>
        <Button size="sm" onClick={open}>
          {started ? "Open Plotloom" : "Start Plotloom"}
        </Button>
        {book.status !== "planning" && (
          <Button size="sm" variant="outline" onClick={() => void navigate(`/app/book/${book.id}`)}>
            Manuscript
          </Button>
        )}
      </div>
    </Card>
  );
}

export function PlannerHome() {
  const user = useSignedInUser();
  const userId = user?.id ?? null;
  const navigate = useNavigate();
  const [creating, setCreating] = useState(false);
  // The series a new plan starts in (after "Create Book" of a new series).
  const [planSeries, setPlanSeries] = useState<string | undefined>(undefined);
  const [creatingSeries, setCreatingSeries] = useState(false);
  const [searching, setSearching] = useState(false);
  const toggleSearch = useCallback(() => setSearching((s) => !s), []);
  useSearchShortcut(toggleSearch);
  const owned = useQuery(ownedBooksQuery(userId));
  const shared = useQuery(sharedBooksQuery(userId));
  const series = useQuery(seriesQuery(userId));
  const coAuthored = (shared.data ?? []).filter((b) => b.role === "co_author");
  const ids = [...(owned.data ?? []), ...coAuthored].map((b) => b.id);
  const counts = useQuery(batchCountsQuery(ids));
  const create = useCreateBookFromDialog(userId);
  const reloadSeries = useReloadSeries(userId);

  return (
    <>
      <Header
        title="Plotloom"
        subtitle="Plan your story elements, characters, and world before you write"
        showBackButton
        actions={
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" onClick={() => setSearching(true)}>
              <Search aria-hidden="true" />
              Search
            </Button>
            <Button variant="outline" onClick={() => setCreatingSeries(true)}>
              <Layers aria-hidden="true" />
              Create Series
            </Button>
            <Button
              onClick={() => {
                setPlanSeries(undefined);
                setCreating(true);
              }}
            >
              <Plus aria-hidden="true" />
              Create Plan
            </Button>
          </div>
        }
      />
      <main className="mx-auto max-w-6xl space-y-4 px-4 py-6">
        <SearchBar onOpen={() => setSearching(true)} />
        <Tabs defaultValue="mine">
          <TabsList>
            <TabsTrigger value="mine">My Plotlooms</TabsTrigger>
            <TabsTrigger value="shared">Shared With Me</TabsTrigger>
            <TabsTrigger value="series">Series</TabsTrigger>
          </TabsList>
          <TabsContent value="mine" className="pt-4">
            {owned.isPending ? (
              <p className="text-muted-foreground">Loading...</p>
            ) : (owned.data ?? []).length === 0 ? (
              <Empty
                title="No books yet"
                text="Create your first book plan to get started"
                action={{ label: "Create Your First Plan", onClick: () => setCreating(true) }}
              />
            ) : (
              <div className={GRID}>
                {(owned.data ?? []).map((book) => (
                  <PlanCard
                    key={book.id}
                    book={book}
                    counts={counts.data?.[book.id]}
                    byline={book.author || "Anonymous"}
                    shared={false}
                  />
                ))}
              </div>
            )}
          </TabsContent>
          <TabsContent value="shared" className="pt-4">
            {shared.isPending ? (
              <p className="text-muted-foreground">Loading shared plotlooms...</p>
            ) : coAuthored.length === 0 ? (
              <Empty title="Nothing shared yet" text="Books you co-author appear here." />
            ) : (
              <div className={GRID}>
                {coAuthored.map((book) => (
                  <PlanCard
                    key={book.id}
                    book={book}
                    counts={counts.data?.[book.id]}
                    byline={book.owner_name}
                    shared
                  />
                ))}
              </div>
            )}
          </TabsContent>
          <TabsContent value="series" className="pt-4">
            {series.isPending ? (
              <p className="text-muted-foreground">Loading series...</p>
            ) : (series.data ?? []).length === 0 ? (
              <Empty
                title="No series yet"
                text="Create a series to group related books and share world elements"
                action={{
                  label: "Create Your First Series",
                  onClick: () => setCreatingSeries(true),
                }}
              />
            ) : (
              <div className={GRID}>
                {(series.data ?? []).map((s) => (
                  <Card key={s.id} className="flex flex-col gap-2 p-5">
                    <h3 className="font-serif text-lg font-semibold">{s.name}</h3>
                    <p className="text-xs text-muted-foreground">
                      Series · {s.books} {s.books === 1 ? "book" : "books"} · {s.fiction} fiction
                    </p>
                    {s.genre && <p className="text-sm">{s.genre}</p>}
                    {s.target_audience && <p className="text-sm">{s.target_audience}</p>}
                    <Button
                      size="sm"
                      variant="outline"
                      onClick={() => void navigate(`/app/series/${s.id}`)}
                    >
                      Open Series
                    </Button>
                  </Card>
                ))}
              </div>
            )}
          </TabsContent>
        </Tabs>
      </main>
      <PlannerSearchDialog
        open={searching}
        onOpenChange={setSearching}
        books={[...(owned.data ?? []), ...coAuthored].map((b) => ({ id: b.id, title: b.title }))}
      />
      {userId && (
        <CreateSeriesDialog
          userId={userId}
          open={creatingSeries}
          onOpenChange={setCreatingSeries}
          onCreateBook={(seriesId) => {
            setPlanSeries(seriesId);
            setCreating(true);
          }}
        />
      )}
      {userId && (
        <CreateBookDialog
          key={planSeries ?? "standalone"}
          initialSeriesId={planSeries}
          open={creating}
          onOpenChange={setCreating}
          userId={userId}
          creating={create.isPending}
          title="Create New Plan"
          description="Create a new book plan. You can begin planning immediately."
          onCreate={(request) =>
            create.mutate(request, {
              onSuccess: (book) => {
                if (!book) return;
                setCreating(false);
                if (request.seriesId || request.createNewSeries) void reloadSeries();
              },
            })
          }
        />
      )}
    </>
  );
}
