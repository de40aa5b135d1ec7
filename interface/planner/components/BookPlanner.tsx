// One book's planner: header, the sections of the book's type with their counters, and the
// chosen section. Only those who may plan the book see it; others go to the manuscript.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { Header } from "@/core/layout/Header";
import { notify } from "@/core/notices";
import { useIsMobileWidth } from "@/core/platform";
import { useSignedInUser } from "@/core/session";
import { capture } from "@/core/telemetry/analytics";
import { bookService, bookWithRoleQuery, permissionsOf } from "@/manuscript";
import { messageOf } from "@/shared/errors";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { countsQuery } from "../data/queries";
import { counterOf, resolveSection, sectionsFor, ZERO_COUNTS } from "../model/sections";
import { NotesSection } from "./NotesSection";
import { OutlineSection } from "./OutlineSection";
import { OverviewSection } from "./OverviewSection";
import { PlannerSearchDialog, SearchBar } from "./PlannerSearch";
import { useSearchShortcut } from "./searchShortcut";

export function BookPlanner({ bookId }: { bookId: string }) {
  const user = useSignedInUser();
  const userId = user?.id ?? "";
  const navigate = useNavigate();
  const isMobile = useIsMobileWidth();
  const [params, setParams] = useSearchParams();
  const bookQuery = useQuery({ ...bookWithRoleQuery(userId, bookId), enabled: Boolean(user) });
  const allowed = bookQuery.data ? permissionsOf(bookQuery.data.role).canViewPlotloom : false;
  const counts = useQuery({ ...countsQuery(bookId), enabled: allowed });
  const book = bookQuery.data?.book;
  const requested = params.get("section");
  const section = resolveSection(book?.book_type, requested);
  const [searching, setSearching] = useState(false);
  const toggleSearch = useCallback(() => setSearching((s) => !s), []);
  useSearchShortcut(toggleSearch);

  useEffect(() => {
    if (bookQuery.data && !allowed) {
      notify.error("Plotloom access is not available for your role");
      void navigate(`/app/book/${bookId}`, { replace: true });
    }
  }, [bookQuery.data, allowed, bookId, navigate]);

  useEffect(() => {
    if (book && requested !== null && requested !== section) {
      const next = new URLSearchParams(params);
      next.set("section", section);
      setParams(next, { replace: true });
    }
  }, [book, requested, section, params, setParams]);

  useEffect(() => {
    const error = bookQuery.error ?? counts.error;
    if (error)
      notify.error("Error", { description: messageOf(error, "Failed to fetch planner data") });
  }, [bookQuery.error, counts.error]);

  if (!book || !allowed) {
    return (
      <>
        <Header
          title="Plotloom"
          showBackButton
          backPath="/app/planner"
          backButtonText="Back to Plotloom"
        />
        <p className="p-8 text-muted-foreground">
          {bookQuery.isError ? "No book selected" : "Loading..."}
        </p>
      </>
    );
  }

  const role = bookQuery.data!.role;
  const choose = (id: string) => {
    const next = new URLSearchParams(params);
    next.set("section", id);
    setParams(next, { replace: true });
  };
  const startWriting = async () => {
    if (book.status !== "planning" || role !== "owner") {
      void navigate(`/app/book/${bookId}`);
      return;
    }
    try {
      await bookService.activateBook(bookId);
      capture("book_activated", { book_id: bookId });
      notify.success("Book created", { description: "Your book is now ready for writing!" });
      void navigate(`/app/book/${bookId}`);
    } catch (error) {
      notify.error("Error", { description: messageOf(error, "Failed to activate book") });
    }
  };
  const back = () => {
    const next = new URLSearchParams(params);
    next.delete("bookId");
    next.delete("section");
    const rest = next.toString();
    void navigate(`/app/planner${rest ? `?${rest}` : ""}`);
  };
  const sections = sectionsFor(book.book_type);
  const current = counts.data ?? ZERO_COUNTS;

  return (
    <>
      <Header
        title={book.title}
        subtitle={book.subtitle ?? undefined}
        showBackButton
        onBack={back}
        backButtonText="Back to Plotloom"
        fullWidth
        actions={
          <div className="flex items-center gap-2">
            {role === "co_author" && <Badge tone="green">Shared with you</Badge>}
            <Button onClick={() => void startWriting()}>
              {book.status === "planning" ? "Start Writing" : "Open Manuscript"}
            </Button>
          </div>
        }
      />
      <div className="mx-auto flex max-w-7xl gap-6 px-4 py-6">
        {!isMobile && (
          <nav aria-label="Sections" className="w-56 shrink-0 space-y-1">
            <h2 className="px-2 text-sm font-semibold text-muted-foreground">Sections</h2>
            {sections.map((s) => (
              <button
                key={s.id}
                type="button"
                onClick={() => choose(s.id)}
                aria-current={s.id === section ? "page" : undefined}
                className={cn(
                  "flex w-full items-center justify-between rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent",
                  s.id === section && "bg-accent font-medium",
                )}
              >
                <span>{s.label}</span>
                {s.counter.length > 0 && (
                  <span className="text-xs text-muted-foreground" data-counter={s.id}>
                    {counterOf(s, current)}
                  </span>
                )}
              </button>
            ))}
          </nav>
        )}
        <main className="min-w-0 flex-1 space-y-4">
          {!isMobile && <SearchBar onOpen={() => setSearching(true)} />}
          {isMobile && section === "overview" ? (
            <div className="space-y-4">
              <div>
                <h2 className="font-serif text-xl font-semibold">{book.title}</h2>
                <p className="text-sm text-muted-foreground">{book.subtitle || "Planner"}</p>
              </div>
              <div className="grid grid-cols-2 gap-3">
                {sections
                  .filter((s) => s.id !== "overview")
                  .map((s) => (
                    <button
                      key={s.id}
                      type="button"
                      onClick={() => choose(s.id)}
                      className="rounded-md border border-border p-3 text-left"
                    >
                      <span className="flex justify-between font-medium">
                        {s.label}
                        <span className="text-xs text-muted-foreground">
                          {counterOf(s, current)}
                        </span>
                      </span>
                      <span className="text-xs text-muted-foreground">{s.description}</span>
                    </button>
                  ))}
              </div>
            </div>
          ) : section === "overview" ? (
            <OverviewSection
              userId={userId}
              book={book}
              counts={current}
              onSection={choose}
              onStartWriting={() => void startWriting()}
            />
          ) : section === "outline" ? (
            <OutlineSection bookId={bookId} bookType={book.book_type} />
          ) : section === "notes" ? (
            <NotesSection bookId={bookId} />
          ) : (
            <section className="space-y-2">
              <h2 className="font-serif text-2xl font-semibold">
                {sections.find((s) => s.id === section)?.label}
              </h2>
              <p className="text-muted-foreground">Nothing here yet.</p>
            </section>
          )}
          {isMobile && section !== "overview" && (
            <Button variant="link" className="mt-4 px-0" onClick={() => choose("overview")}>
              Overview
            </Button>
          )}
        </main>
      </div>
      <PlannerSearchDialog
        open={searching}
        onOpenChange={setSearching}
        books={[{ id: book.id, title: book.title }]}
        openBook={{ id: book.id, title: book.title }}
      />
    </>
  );
}
