import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BookWithCollaborators, SharedBook } from "../model/types";
import { makeBook } from "../model/testBooks";
import BookshelfScreen from "./BookshelfScreen";

const service = vi.hoisted(() => ({
  getOwnedBooksWithCollabs: vi.fn(),
  getSharedBooks: vi.fn(),
  getPendingInvitations: vi.fn(),
}));
const notices = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));

vi.mock("../data/bookService", () => ({ bookService: service }));
vi.mock("@/core/notices/stackedNotices", () => ({ notify: notices }));
vi.mock("@/core/session", () => ({
  useSignedInUser: () => ({ id: "me", email: "me@example.org" }),
}));
vi.mock("@/core/layout/Header", () => ({
  Header: ({ title }: { title: string }) => <h1>{title}</h1>,
}));

const owned = (id: string): BookWithCollaborators => ({
  ...makeBook(id, "me", { title: `Book ${id}` }),
  book_collaborators: [],
});
const shared = (id: string, user_id = "ann"): SharedBook => ({
  ...makeBook(id, user_id, { title: `Book ${id}` }),
  role: "editor",
  owner_name: "Ann",
});

function renderShelf() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <BookshelfScreen />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const failure = (message: string) => Promise.reject(new Error(message));

beforeEach(() => {
  vi.clearAllMocks();
  service.getPendingInvitations.mockResolvedValue([]);
});

describe("bookshelf lists", () => {
  // The tab whose list failed may not claim to be empty, nor may the shelf as a whole.
  it.each([
    ["the owned list", "owned", "permission denied", "permission denied"],
    ["the shared list", "shared", "timeout", "timeout"],
    ["a list, without a message", "shared", "", "Failed to fetch books"],
  ])(
    "a failure of %s is reported, not shown as an empty list",
    async (_name, which, message, said) => {
      service.getOwnedBooksWithCollabs.mockImplementation(() =>
        which === "owned" ? failure(message) : Promise.resolve([]),
      );
      service.getSharedBooks.mockImplementation(() =>
        which === "shared" ? failure(message) : Promise.resolve([]),
      );
      renderShelf();
      expect(await screen.findByRole("alert")).toHaveTextContent(said);
      expect(notices.error).toHaveBeenCalledTimes(1);
      expect(notices.error).toHaveBeenCalledWith("Error", { description: said });
      expect(
        screen.queryByText("Start your writing journey by creating your first book"),
      ).not.toBeInTheDocument();
      if (which === "owned") {
        expect(screen.queryByText("Create your first book to get started")).not.toBeInTheDocument();
      } else {
        fireEvent.click(screen.getByRole("tab", { name: /Shared With Me/ }));
        expect(screen.queryByText("No shared books")).not.toBeInTheDocument();
      }
    },
  );

  it("lists a shared book the user also owns only under My Books", async () => {
    service.getOwnedBooksWithCollabs.mockResolvedValue([owned("b1")]);
    service.getSharedBooks.mockResolvedValue([shared("b1", "me"), shared("b2")]);
    renderShelf();
    expect(await screen.findByRole("tab", { name: /^My Books\s*1$/ })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    expect(screen.getByRole("tab", { name: /^Shared With Me\s*1$/ })).toBeInTheDocument();
    expect(screen.getAllByTestId("book-card").map((c) => c.getAttribute("aria-label"))).toEqual([
      "Book b1",
    ]);
    // The backend keeps no invitations yet: the shelf does not ask for them.
    expect(service.getPendingInvitations).not.toHaveBeenCalled();
  });
});
