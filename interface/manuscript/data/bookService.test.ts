import { describe, expect, it } from "vitest";
import {
  buildSharedBooks,
  createBookService,
  nextSeriesOrder,
  normalisePlannerCounts,
  ownerName,
  roleFor,
} from "./bookService";
import {
  fakeBackend as fakeClientOf,
  failed as refused,
  ok,
  type Reply,
} from "@/shared/testing/fakeBackend";
import { ServiceError } from "@/shared/errors";
import { makeBook } from "../model/testBooks";
import { GENRE_TEMPLATES } from "../model/genreTemplates";

const fakeClient = (replies: Record<string, Reply[]>, sessionUser: string | null) =>
  fakeClientOf(replies, { sessionUser });

describe("series order", () => {
  it.each([
    [[1, 3], 4],
    [[], 1],
    [[null, null], 1],
    [[2, null, 7, 5], 8],
  ])("books numbered %j give the new book %d", (orders, expected) => {
    expect(nextSeriesOrder(orders)).toBe(expected);
  });
});

describe("role on a book", () => {
  const book = { user_id: "owner" };
  it.each([
    [null, undefined, "none"],
    ["owner", "viewer", "owner"],
    ["u", "co_author", "co_author"],
    ["u", "editor", "editor"],
    ["u", "viewer", "viewer"],
    ["u", undefined, "none"],
    ["u", "admin", "none"],
  ] as const)("user %s with collaborator role %s is %s", (userId, role, expected) => {
    expect(roleFor(book, userId, role)).toBe(expected);
  });
});

describe("shared books", () => {
  it("drops books the user owns, names owners and defaults the role to viewer", () => {
    const books = [
      makeBook("mine", "me"),
      makeBook("b1", "ann"),
      makeBook("b2", "bob"),
      makeBook("b3", "cy"),
    ];
    const shared = buildSharedBooks(
      "me",
      [
        { book_id: "mine", role: "editor" },
        { book_id: "b1", role: "co_author" },
        { book_id: "b2", role: null },
        { book_id: "b3", role: "viewer" },
      ],
      books,
      [
        { id: "ann", full_name: "Ann Full", pen_name: "A. Pen" },
        { id: "bob", full_name: "Bob Full", pen_name: null },
      ],
    );
    expect(shared.map((b) => [b.id, b.role, b.owner_name])).toEqual([
      ["b1", "co_author", "A. Pen"],
      ["b2", "viewer", "Bob Full"],
      ["b3", "viewer", "Unknown"],
    ]);
  });

  it("prefers the pen name, then the full name", () => {
    expect(ownerName({ id: "x", full_name: "", pen_name: "" })).toBe("Unknown");
    expect(ownerName(undefined)).toBe("Unknown");
  });
});

describe("planner counts", () => {
  it("fills every missing count with 0", () => {
    const counts = normalisePlannerCounts({ b1: { outline: 3, characters: "x" }, b2: null });
    expect(counts.b1?.outline).toBe(3);
    expect(counts.b1?.characters).toBe(0);
    expect(counts.b2?.caseStudies).toBe(0);
    expect(Object.keys(counts.b1 ?? {})).toHaveLength(18);
  });
  it.each([null, [], "x"])("answers an empty map for %j", (raw) => {
    expect(normalisePlannerCounts(raw)).toEqual({});
  });
});

describe("getBookWithRole", () => {
  const book = makeBook("b1", "owner");
  const failed: Reply = refused("permission denied");

  it.each([
    ["no signed-in user", null, [], { role: "none", isOwner: false }],
    ["the owner", "owner", [], { role: "owner", isOwner: true }],
    ["an editor", "u", [ok({ role: "editor" })], { role: "editor", isOwner: false }],
    ["a viewer", "u", [ok({ role: "viewer" })], { role: "viewer", isOwner: false }],
    ["a stranger", "u", [ok(null)], { role: "none", isOwner: false }],
  ] as const)("%s", async (_name, user, collaborator, expected) => {
    const { client } = fakeClient(
      { books: [ok(book)], book_collaborators: [...collaborator] },
      user,
    );
    await expect(createBookService(() => client).getBookWithRole("b1", user)).resolves.toEqual({
      book,
      ...expected,
    });
  });

  it.each([
    ["the book read fails", { books: [failed] }, "permission denied"],
    ["the book is missing", { books: [ok(null)] }, "Book not found"],
    [
      "the collaborator read fails",
      { books: [ok(book)], book_collaborators: [failed] },
      "permission denied",
    ],
  ])("raises when %s", async (_name, replies, message) => {
    const { client } = fakeClient(replies, "u");
    await expect(createBookService(() => client).getBookWithRole("b1", "u")).rejects.toMatchObject({
      message,
    });
  });
});

describe("createBook", () => {
  const inserted = (requests: { table: string; steps: string[] }[]) =>
    requests
      .filter((r) => r.table === "books" && r.steps.some((s) => s.startsWith("insert(")))
      .map((r) => JSON.parse(r.steps.find((s) => s.startsWith("insert("))!.slice(7, -1))[0]);

  it.each([
    ["a series numbered 1 and 3", [ok([{ series_order: 1 }, { series_order: 3 }])], 4],
    ["a series without numbered books", [ok([])], 1],
  ])("in %s gives series_order %d", async (_name, orders, expected) => {
    const { client, requests } = fakeClient(
      { books: [...orders, ok(makeBook("new", "me"))] },
      "me",
    );
    await createBookService(() => client).createBook("me", {
      title: "T",
      author: "  ",
      bookType: "fiction",
      seriesId: "s1",
    });
    expect(inserted(requests)).toMatchObject([
      { user_id: "me", title: "T", author: null, status: "planning", series_id: "s1" },
    ]);
    expect(inserted(requests)[0].series_order).toBe(expected);
  });

  it("makes no book when the series' numbers cannot be read", async () => {
    // A guess at the number could give two books of the series the same place.
    const { client, requests } = fakeClient({ books: [refused("timeout")] }, "me");
    await expect(
      createBookService(() => client).createBook("me", {
        title: "T",
        bookType: "fiction",
        seriesId: "s1",
      }),
    ).rejects.toMatchObject({ message: "timeout" });
    expect(requests.filter((r) => r.steps.some((s) => s.startsWith("insert(")))).toEqual([]);
  });

  it("makes no book when the new series cannot be made", async () => {
    const { client, requests } = fakeClient(
      { series: [{ data: null, error: { message: "denied" } }] },
      "me",
    );
    await expect(
      createBookService(() => client).createBook("me", {
        title: "T",
        bookType: "fiction",
        createNewSeries: { name: "Saga" },
      }),
    ).rejects.toMatchObject({ message: "denied" });
    expect(requests.map((r) => r.table)).toEqual(["series"]);
  });
});

describe("genre templates", () => {
  const fantasy = GENRE_TEMPLATES[0]!;
  const insertsInto = (
    requests: { table: string; calls: { step: string; args: unknown[] }[] }[],
    table: string,
  ) =>
    requests
      .filter((r) => r.table === table)
      .map((r) => r.calls.find((c) => c.step === "insert")!.args[0]);

  it("seeds a fiction book's characters, arcs and locations in template order", async () => {
    const { client, requests } = fakeClient(
      { books: [ok(makeBook("new", "me"))], book_characters: [refused("one failed")] },
      "me",
    );
    await createBookService(() => client).createBook("me", {
      title: "T",
      bookType: "fiction",
      applyTemplate: fantasy,
    });
    // The failed first character is skipped; the rest still go in.
    expect(insertsInto(requests, "book_characters")).toEqual(
      fantasy.characters.map((c) => ({
        book_id: "new",
        name: `${c.role} (Template)`,
        role: c.role,
        archetype: c.archetype,
        goals: c.goals,
        motivations: c.motivations,
        flaws: c.flaws,
        personality: c.personality,
      })),
    );
    expect(insertsInto(requests, "book_plot_arcs")[0]).toEqual({
      book_id: "new",
      name: "The Call to Adventure",
      arc_type: "Setup",
      description: "The hero receives a quest or challenge",
      theme: null,
      central_question: null,
    });
    expect(
      insertsInto(requests, "book_locations").map((l) => (l as { name: string }).name),
    ).toEqual(["The Enchanted Forest", "The Ancient Castle", "The Dark Realm"]);
  });

  it("seeds nothing for a non-fiction book", async () => {
    const { client, requests } = fakeClient({ books: [ok(makeBook("new", "me"))] }, "me");
    await createBookService(() => client).createBook("me", {
      title: "T",
      bookType: "non-fiction",
      applyTemplate: fantasy,
    });
    expect(requests.map((r) => r.table)).toEqual(["books"]);
  });

  it("offers the five genres in order", () => {
    expect(GENRE_TEMPLATES.map((t) => t.genre)).toEqual([
      "Fantasy",
      "Mystery",
      "Romance",
      "Sci-Fi",
      "Thriller",
    ]);
    for (const t of GENRE_TEMPLATES) {
      expect([t.characters.length, t.arcs.length, t.locations.length]).toEqual([3, 3, 3]);
    }
  });
});

describe("failed reads are raised, never read as empty", () => {
  it.each([
    [
      "planner counts",
      { "rpc:get_planner_counts_batch": [refused("timeout")] },
      (service: ReturnType<typeof createBookService>) => service.getPlannerCounts(["b1"]),
    ],
    [
      "pending invitations",
      { book_invitations: [refused("relation does not exist")] },
      (service: ReturnType<typeof createBookService>) =>
        service.getPendingInvitations("me@example.org"),
    ],
    [
      "series options",
      { series: [refused("permission denied")] },
      (service: ReturnType<typeof createBookService>) => service.getSeriesOptions("me"),
    ],
  ])("%s", async (_name, replies, read) => {
    const { client } = fakeClient(replies, "me");
    await expect(read(createBookService(() => client))).rejects.toBeInstanceOf(ServiceError);
  });
});
