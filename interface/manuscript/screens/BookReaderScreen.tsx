// The reading view at /app/read/{bookId}: the book one section at a time as an e-reader, with a
// table of contents, reading settings (kept across books), the application menu and feedback
// for the author. Owners are sent to the editor. Author HTML is shown only through the sanitiser.
import { useQuery } from "@tanstack/react-query";
import {
  ArrowLeft,
  ChevronLeft,
  ChevronRight,
  LifeBuoy,
  List,
  Loader2,
  Settings2,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { Link, Navigate, useParams } from "react-router";
import { useActions } from "@/core/actions";
import { MobileMenu, NavMenu } from "@/core/layout/menus";
import { useIsMobileWidth } from "@/core/platform";
import { useSignedInUser } from "@/core/session";
import { openSupportDialog } from "@/core/support";
import { sanitizeAuthorHtml } from "@/shared/html/sanitizeAuthorHtml";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { Sheet, SheetContent, SheetTitle } from "@/shared/ui/sheet";
import { FeedbackDialog } from "../reader/FeedbackDialog";
import {
  FONT_SIZES,
  readPreferences,
  storePreferences,
  THEMES,
  type ReaderPreferences,
} from "../reader/preferences";
import { readerBookQuery, readerRoleQuery, readerSectionsQuery } from "../reader/readerData";
import type { ReaderSection } from "../reader/readingOrder";

const THEME_COLOURS = {
  light: { background: "#ffffff", color: "#1a1a1a" },
  sepia: { background: "#f4ecd8", color: "#5c4b37" },
  dark: { background: "#1a1a1a", color: "#e5e5e5" },
} as const;
const THEME_LABELS = { light: "Light", sepia: "Sepia", dark: "Dark" } as const;
const SIZE_CLASSES = {
  small: "text-base leading-relaxed",
  medium: "text-lg leading-relaxed",
  large: "text-xl leading-loose",
  xlarge: "text-2xl leading-loose",
} as const;
const SIZE_LABELS = ["Small", "Medium", "Large", "X-Large"];

function SectionPage({ section }: { section: ReaderSection }) {
  const html = useMemo(() => sanitizeAuthorHtml(section.content), [section.content]);
  return (
    <article className="mx-auto max-w-[672px] px-6 py-10">
      <header className="mb-8 text-center">
        {section.partTitle && (
          <p className="mb-2 text-sm uppercase tracking-[0.3em] [font-variant:small-caps]">
            {section.partTitle}
          </p>
        )}
        <h1 className="font-serif text-4xl font-bold">{section.chapterTitle}</h1>
        {section.title !== section.chapterTitle && (
          <p className="mt-2 font-serif italic">{section.title}</p>
        )}
      </header>
      {html.trim() === "" ? (
        <p className="font-serif italic">No content yet...</p>
      ) : (
        <div
          data-testid="reader-text"
          className="reader-text font-serif [&_p]:mb-[1.5em] [&_p]:text-justify [&_p]:hyphens-auto [&>p:first-of-type]:first-letter:float-left [&>p:first-of-type]:first-letter:mr-2 [&>p:first-of-type]:first-letter:text-[3em] [&>p:first-of-type]:first-letter:font-bold [&>p:first-of-type]:first-letter:leading-none"
          dangerouslySetInnerHTML={{ __html: html }}
        />
      )}
    </article>
  );
}

export default function BookReaderScreen() {
  const { bookId = "" } = useParams();
  const user = useSignedInUser();
  const commands = useActions();
  const isMobile = useIsMobileWidth();
  const book = useQuery(readerBookQuery(bookId));
  const role = useQuery(readerRoleQuery(book.data, user?.id ?? ""));
  const isOwner = role.data === "owner";
  const sections = useQuery(readerSectionsQuery(bookId, !!book.data && role.isSuccess && !isOwner));
  const [position, setPosition] = useState(0);
  const [preferences, setPreferences] = useState<ReaderPreferences>(readPreferences);
  const [tocOpen, setTocOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const list = sections.data ?? [];
  const count = list.length;
  const current = list[Math.min(position, Math.max(count - 1, 0))];

  const go = useCallback(
    (next: number) => {
      if (next < 0 || next >= count) return;
      setPosition(next);
      window.scrollTo({ top: 0, behavior: "smooth" });
    },
    [count],
  );
  const changePreferences = (next: ReaderPreferences) => {
    setPreferences(next);
    storePreferences(next);
  };

  useEffect(() => {
    const handleKey = (event: KeyboardEvent) => {
      if (tocOpen || settingsOpen || feedbackOpen) return;
      // Nor while another dialog (the application menu, support) has the keys.
      if (event.target instanceof Element && event.target.closest('[role="dialog"]')) return;
      if (event.key === "ArrowLeft" || event.key === "PageUp") {
        event.preventDefault();
        go(position - 1);
      } else if (event.key === "ArrowRight" || event.key === "PageDown" || event.key === " ") {
        event.preventDefault();
        go(position + 1);
      }
    };
    window.addEventListener("keydown", handleKey);
    return () => window.removeEventListener("keydown", handleKey);
  }, [go, position, tocOpen, settingsOpen, feedbackOpen]);

  if (book.isPending || (book.data && (role.isPending || (!isOwner && sections.isPending)))) {
    return (
      <div
        role="status"
        data-screen="BookReader"
        className="flex min-h-screen items-center justify-center"
      >
        <Loader2 className="size-8 animate-spin" aria-label="Loading" />
      </div>
    );
  }
  if (book.isError || !book.data || role.isError) {
    return (
      <div
        data-screen="BookReader"
        className="flex min-h-screen flex-col items-center justify-center gap-3 p-6 text-center"
      >
        <h1 className="text-2xl font-bold">Book not found</h1>
        <p className="text-muted-foreground">
          This book may have been removed or you don&apos;t have access.
        </p>
        <Link className="text-primary underline" to="/app">
          Return to Dashboard
        </Link>
      </div>
    );
  }
  if (isOwner) return <Navigate to={`/app/book/${bookId}`} replace />;

  const colours = THEME_COLOURS[preferences.theme];
  const header = (
    <header
      className="sticky top-0 z-10 flex items-center gap-2 border-b border-black/10 px-3 py-2"
      style={colours}
    >
      <Button variant="ghost" asChild>
        <Link to="/app" aria-label="Back">
          <ArrowLeft aria-hidden="true" />
          <span className="hidden sm:inline">Back</span>
        </Link>
      </Button>
      <h1 className="min-w-0 flex-1 truncate text-center font-serif font-semibold">
        {book.data.title}
      </h1>
      <Button
        variant="ghost"
        size="icon"
        aria-label="Get Support & Feedback"
        title="Get Support & Feedback"
        onClick={() => openSupportDialog()}
      >
        <LifeBuoy aria-hidden="true" />
      </Button>
      <Button
        variant="ghost"
        size="icon"
        aria-label="Table of Contents"
        title="Table of Contents"
        disabled={count === 0}
        onClick={() => setTocOpen(true)}
      >
        <List aria-hidden="true" />
      </Button>
      <Button
        variant="ghost"
        size="icon"
        aria-label="Reading Settings"
        title="Reading Settings"
        onClick={() => setSettingsOpen(true)}
      >
        <Settings2 aria-hidden="true" />
      </Button>
      {isMobile ? <MobileMenu commands={commands} /> : <NavMenu commands={commands} />}
    </header>
  );

  let body;
  if (sections.isError) {
    body = (
      <div className="mx-auto flex max-w-[672px] flex-col items-center gap-3 px-6 py-20 text-center">
        <h2 className="text-xl font-semibold">The book could not be loaded</h2>
        <p>{messageOf(sections.error, "Failed to load the book's content.")}</p>
        <Button onClick={() => void sections.refetch()}>Try again</Button>
      </div>
    );
  } else if (count === 0 || !current) {
    body = (
      <div className="mx-auto max-w-[672px] px-6 py-20 text-center">
        <h2 className="text-xl font-semibold">No content yet</h2>
        <p>The author hasn&apos;t added any content to this book yet. Check back later!</p>
      </div>
    );
  } else {
    body = (
      <>
        <div
          data-testid="reader-page"
          className={cn("flex-1 pb-24", SIZE_CLASSES[preferences.fontSize])}
        >
          <SectionPage section={current} />
        </div>
        <footer className="sticky bottom-0 border-t border-black/10" style={colours}>
          <div
            role="progressbar"
            aria-valuenow={Math.round(((position + 1) / count) * 100)}
            className="h-0.5 bg-current opacity-60"
            style={{ width: `${((position + 1) / count) * 100}%` }}
          />
          <div className="flex items-center justify-between gap-2 px-3 py-2">
            <Button variant="ghost" disabled={position === 0} onClick={() => go(position - 1)}>
              <ChevronLeft aria-hidden="true" />
              <span className="hidden sm:inline">Previous</span>
            </Button>
            <span className="text-sm" data-testid="reader-position">
              {position + 1} / {count}
            </span>
            <div className="flex items-center gap-2">
              <Button
                variant="ghost"
                className="hidden sm:inline-flex"
                onClick={() => setFeedbackOpen(true)}
              >
                💬 Leave Feedback
              </Button>
              <Button
                variant="ghost"
                disabled={position >= count - 1}
                onClick={() => go(position + 1)}
              >
                <span className="hidden sm:inline">Next</span>
                <ChevronRight aria-hidden="true" />
              </Button>
            </div>
          </div>
        </footer>
      </>
    );
  }

  // Table of contents: grouped by part, then chapter, in reading order.
  const groups: {
    partTitle: string | null;
    chapters: { title: string; items: ReaderSection[] }[];
  }[] = [];
  for (const s of list) {
    let group = groups[groups.length - 1];
    if (!group || group.partTitle !== s.partTitle) {
      group = { partTitle: s.partTitle, chapters: [] };
      groups.push(group);
    }
    let chapter = group.chapters[group.chapters.length - 1];
    if (!chapter || chapter.title !== s.chapterTitle) {
      chapter = { title: s.chapterTitle, items: [] };
      group.chapters.push(chapter);
    }
    chapter.items.push(s);
  }

  return (
    <div
      data-screen="BookReader"
      className="flex min-h-screen flex-col"
      style={colours}
      data-theme={preferences.theme}
    >
      {header}
      {body}
      <Sheet open={tocOpen} onOpenChange={setTocOpen}>
        <SheetContent side="left" className="overflow-y-auto" aria-describedby={undefined}>
          <SheetTitle>Table of Contents</SheetTitle>
          <nav className="space-y-4">
            {groups.map((group, g) => (
              <div key={g}>
                {group.partTitle && <h3 className="font-semibold">{group.partTitle}</h3>}
                {group.chapters.map((chapter, c) => (
                  <div key={c} className="mt-2">
                    <h4 className="text-sm font-medium">{chapter.title}</h4>
                    <ul>
                      {chapter.items.map((s) => (
                        <li key={s.id}>
                          <button
                            type="button"
                            aria-current={s.globalIndex === position ? "true" : undefined}
                            className={cn(
                              "w-full rounded px-2 py-1 text-left text-sm",
                              s.globalIndex === position && "bg-primary/15 font-semibold",
                            )}
                            onClick={() => {
                              go(s.globalIndex);
                              setTocOpen(false);
                            }}
                          >
                            {s.title}
                          </button>
                        </li>
                      ))}
                    </ul>
                  </div>
                ))}
              </div>
            ))}
          </nav>
        </SheetContent>
      </Sheet>
      <Sheet open={settingsOpen} onOpenChange={setSettingsOpen}>
        <SheetContent side="right" aria-describedby={undefined}>
          <SheetTitle>Reading Settings</SheetTitle>
          <div className="space-y-2">
            <label htmlFor="reader-font-size" className="font-medium">
              Font Size
            </label>
            <div className="flex items-center gap-2">
              <span className="text-xs">A</span>
              <input
                id="reader-font-size"
                type="range"
                min={0}
                max={3}
                step={1}
                className="flex-1"
                value={FONT_SIZES.indexOf(preferences.fontSize)}
                aria-valuetext={SIZE_LABELS[FONT_SIZES.indexOf(preferences.fontSize)]}
                onChange={(e) =>
                  changePreferences({
                    ...preferences,
                    fontSize: FONT_SIZES[Number(e.target.value)] ?? "medium",
                  })
                }
              />
              <span className="text-xl">A</span>
            </div>
            <div className="flex justify-between text-xs">
              {SIZE_LABELS.map((label) => (
                <span key={label}>{label}</span>
              ))}
            </div>
          </div>
          <div className="space-y-2">
            <p className="font-medium">Reading Theme</p>
            <div className="flex gap-2">
              {THEMES.map((theme) => (
                <Button
                  key={theme}
                  variant={preferences.theme === theme ? "default" : "outline"}
                  aria-pressed={preferences.theme === theme}
                  onClick={() => changePreferences({ ...preferences, theme })}
                >
                  {THEME_LABELS[theme]}
                </Button>
              ))}
            </div>
          </div>
        </SheetContent>
      </Sheet>
      <FeedbackDialog
        open={feedbackOpen}
        onOpenChange={setFeedbackOpen}
        bookId={bookId}
        userId={user?.id ?? ""}
        section={current}
      />
    </div>
  );
}
