import { useQuery } from "@tanstack/react-query";
import { BookOpen, Plus } from "lucide-react";
import { lazy, Suspense, useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { Header } from "@/core/layout/Header";
import { notify } from "@/core/notices";
import { useSignedInUser } from "@/core/session";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { BookCard, SharedBookCard } from "../components/BookCards";
import { useCreateBookFromDialog } from "../data/creation";
import { Card } from "@/shared/ui/card";
import { InvitationsBanner } from "../components/InvitationsBanner";
import {
  notifyError,
  ownedBooksQuery,
  pendingInvitationsQuery,
  sharedBooksQuery,
  useCreateBook,
  useDeleteBook,
  useInvitationActions,
} from "../data/queries";
import type { Book, CreateBookRequest } from "../model/types";

type Tab = "mine" | "shared";

function EmptyCard({
  title,
  text,
  action,
}: {
  title: string;
  text: string;
  action?: { label: string; onClick: () => void; disabled?: boolean };
}) {
  return (
    <Card className="flex flex-col items-center gap-3 py-12 text-center">
      <BookOpen className="size-10 text-muted-foreground" aria-hidden="true" />
      <h3 className="text-lg font-semibold">{title}</h3>
      <p className="text-sm text-muted-foreground">{text}</p>
      {action && (
        <Button onClick={action.onClick} disabled={action.disabled}>
          <Plus aria-hidden="true" />
          {action.label}
        </Button>
      )}
    </Card>
  );
}

const GRID = "grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3";

// The dialogs load when first opened: the shelf is the first screen of a signed-in author.
const CreateBookDialog = lazy(() =>
  import("../components/CreateBookDialog").then((m) => ({ default: m.CreateBookDialog })),
);
const DeleteBookDialog = lazy(() =>
  import("../components/DeleteBookDialog").then((m) => ({ default: m.DeleteBookDialog })),
);

export default function BookshelfScreen() {
  const user = useSignedInUser();
  const userId = user?.id ?? null;
  const navigate = useNavigate();
  const [tab, setTab] = useState<Tab>("mine");
  const [creating, setCreatingNow] = useState(false);
  // Mounted from the first opening on, so that closing it still plays out.
  const [createOpened, setCreateOpened] = useState(false);
  const setCreating = (open: boolean) => {
    if (open) setCreateOpened(true);
    setCreatingNow(open);
  };
  const [toDelete, setToDelete] = useState<Book | null>(null);

  const owned = useQuery(ownedBooksQuery(userId));
  const shared = useQuery(sharedBooksQuery(userId));
  const invitations = useQuery(pendingInvitationsQuery(userId, user?.email ?? ""));
  const createBook = useCreateBook(userId);
  const createFromDialog = useCreateBookFromDialog(userId);
  const deleteBook = useDeleteBook(userId);
  const { accept, decline } = useInvitationActions(userId);

  const openEditor = (bookId: string) => navigate(`/app/book/${bookId}`);

  const handleDialogCreate = (request: CreateBookRequest) => {
    createFromDialog.mutate(request, {
      onSuccess: (book) => {
        if (!book) return;
        setCreating(false);
        void openEditor(book.id);
      },
    });
  };

  const handleQuickCreate = () => {
    createBook.mutate(
      { title: "Untitled Book", author: "Anonymous", bookType: "fiction" },
      {
        onSuccess: (book) => {
          notify.success("Book created!", { description: "Your new book project is ready." });
          void openEditor(book.id);
        },
      },
    );
  };

  const handleDelete = () => {
    if (!toDelete) return;
    deleteBook.mutate(toDelete.id, {
      onSuccess: () => {
        setToDelete(null);
        notify.success("Book deleted", { description: "The book has been permanently removed." });
      },
    });
  };

  // Either list failing is said once per failure; an empty list stands for "none", never for
  // "could not be read".
  const loadError = owned.error ?? shared.error;
  useEffect(() => {
    if (loadError) notifyError(loadError, "Failed to fetch books");
  }, [loadError]);

  const loading = owned.isPending || shared.isPending;
  const ownedBooks = owned.data ?? [];
  const sharedBooks = shared.data ?? [];
  const ownedIds = new Set(ownedBooks.map((b) => b.id));
  const sharedOnly = sharedBooks.filter((b) => !ownedIds.has(b.id));

  const tabs: { id: Tab; label: string; count: number }[] = [
    { id: "mine", label: "My Books", count: ownedBooks.length },
    { id: "shared", label: "Shared With Me", count: sharedOnly.length },
  ];

  return (
    <>
      <Header title="Manuscript" showBackButton />
      <main className="mx-auto max-w-7xl px-4 py-8">
        {loading ? (
          <p className="py-24 text-center text-muted-foreground">Loading...</p>
        ) : (
          <>
            <InvitationsBanner
              invitations={invitations.data ?? []}
              busy={accept.isPending || decline.isPending}
              onAccept={(id) => accept.mutate(id)}
              onDecline={(id) => decline.mutate(id)}
            />
            <div className="mb-6 flex flex-wrap items-center justify-between gap-4">
              <div>
                <h2 className="font-serif text-3xl font-bold">Your Books</h2>
                <p className="text-muted-foreground">Manage and write your book projects</p>
              </div>
              <Button onClick={() => setCreating(true)}>
                <Plus aria-hidden="true" />
                New Book
              </Button>
            </div>
            {loadError && (
              <p role="alert" className="mb-4 text-sm text-destructive">
                {loadError.message || "Failed to fetch books"}
              </p>
            )}
            {!loadError && ownedBooks.length === 0 && sharedOnly.length === 0 ? (
              <EmptyCard
                title="No books yet"
                text="Start your writing journey by creating your first book"
                action={{ label: "Create Your First Book", onClick: () => setCreating(true) }}
              />
            ) : (
              <>
                <div
                  role="tablist"
                  aria-label="Books"
                  className="mb-4 inline-flex gap-1 rounded-md bg-muted p-1"
                >
                  {tabs.map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      role="tab"
                      id={`bookshelf-tab-${t.id}`}
                      aria-selected={tab === t.id}
                      aria-controls={`bookshelf-panel-${t.id}`}
                      onClick={() => setTab(t.id)}
                      className={cn(
                        "inline-flex items-center gap-2 rounded px-3 py-1.5 text-sm font-medium",
                        tab === t.id ? "bg-background shadow-sm" : "text-muted-foreground",
                      )}
                    >
                      {t.label}
                      {t.count > 0 && (
                        <span className="rounded-full bg-primary px-2 text-xs text-primary-foreground">
                          {t.count}
                        </span>
                      )}
                    </button>
                  ))}
                </div>
                <div
                  role="tabpanel"
                  id={`bookshelf-panel-${tab}`}
                  aria-labelledby={`bookshelf-tab-${tab}`}
                >
                  {tab === "mine" ? (
                    ownedBooks.length === 0 ? (
                      !owned.isError && (
                        <EmptyCard
                          title="No books yet"
                          text="Create your first book to get started"
                          action={{
                            label: "Create Book",
                            onClick: handleQuickCreate,
                            disabled: createBook.isPending,
                          }}
                        />
                      )
                    ) : (
                      <div className={GRID}>
                        {ownedBooks.map((book) => (
                          <BookCard
                            key={book.id}
                            book={book}
                            onOpen={() => void openEditor(book.id)}
                            onDelete={() => setToDelete(book)}
                          />
                        ))}
                      </div>
                    )
                  ) : sharedOnly.length === 0 ? (
                    !shared.isError && (
                      <EmptyCard
                        title="No shared books"
                        text="Books shared with you will appear here"
                      />
                    )
                  ) : (
                    <div className={GRID}>
                      {sharedOnly.map((book) => (
                        <SharedBookCard
                          key={book.id}
                          book={book}
                          onOpen={() =>
                            void navigate(
                              book.role === "viewer"
                                ? `/app/read/${book.id}`
                                : `/app/book/${book.id}`,
                            )
                          }
                        />
                      ))}
                    </div>
                  )}
                </div>
              </>
            )}
          </>
        )}
      </main>
      <Suspense fallback={null}>
        {user && createOpened && (
          <CreateBookDialog
            open={creating}
            onOpenChange={setCreating}
            userId={user.id}
            creating={createFromDialog.isPending}
            onCreate={handleDialogCreate}
          />
        )}
        {toDelete && (
          <DeleteBookDialog
            key={toDelete.id}
            open
            title={toDelete.title}
            deleting={deleteBook.isPending}
            onCancel={() => setToDelete(null)}
            onConfirm={handleDelete}
          />
        )}
      </Suspense>
    </>
  );
}
