import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { GENRE_TEMPLATES } from "../model/genreTemplates";
import { CreateBookDialog } from "./CreateBookDialog";

const service = vi.hoisted(() => ({ getSeriesOptions: vi.fn() }));
vi.mock("../data/bookService", () => ({ bookService: service }));
vi.mock("@/core/session/data/profile", async (original) => ({
  ...(await original<object>()),
  profileQuery: () => ({
    queryKey: ["profile"],
    queryFn: () => ({ pen_name: "Pen", full_name: "Full" }),
  }),
}));

function renderDialog(onCreate = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <CreateBookDialog
          open
          onOpenChange={() => {}}
          userId="me"
          creating={false}
          onCreate={onCreate}
        />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return onCreate;
}

beforeEach(() => {
  vi.clearAllMocks();
  service.getSeriesOptions.mockResolvedValue([]);
});

describe("Start Blank", () => {
  it("ticking the template box opens the templates; the chosen one goes with the request", async () => {
    const user = userEvent.setup();
    const onCreate = renderDialog();
    await user.type(screen.getByPlaceholderText("Enter book title"), "  Dawn  ");
    await user.click(screen.getByLabelText("Apply genre template (optional)"));
    const templates = await screen.findByRole("dialog", { name: "Genre Planning Templates" });
    expect(within(templates).getAllByRole("option")).toHaveLength(5);
    expect(within(templates).getByRole("button", { name: "Apply Template" })).toBeDisabled();
    await user.click(within(templates).getByRole("option", { name: /Mystery/ }));
    await user.click(within(templates).getByRole("button", { name: "Apply Template" }));
    expect(
      await screen.findByText("Template: Mystery - 3 characters, 3 arcs, 3 locations"),
    ).toBeInTheDocument();
    await waitFor(() =>
      expect(screen.getByPlaceholderText("Enter author name (optional)")).toHaveValue("Pen"),
    );
    await user.click(screen.getByRole("button", { name: "Create Book" }));
    expect(onCreate).toHaveBeenCalledWith({
      title: "Dawn",
      author: "Pen",
      bookType: "fiction",
      applyTemplate: GENRE_TEMPLATES[1],
    });
  });

  it("a ticked box without a template opens the templates instead of creating", async () => {
    const user = userEvent.setup();
    const onCreate = renderDialog();
    await user.type(screen.getByPlaceholderText("Enter book title"), "Dawn");
    await user.click(screen.getByLabelText("Apply genre template (optional)"));
    const templates = await screen.findByRole("dialog", { name: "Genre Planning Templates" });
    await user.click(within(templates).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(templates).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: "Create Book" }));
    expect(
      await screen.findByRole("dialog", { name: "Genre Planning Templates" }),
    ).toBeInTheDocument();
    expect(onCreate).not.toHaveBeenCalled();
  });

  it("non-fiction offers no template", async () => {
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByLabelText("Non-Fiction"));
    expect(screen.queryByLabelText("Apply genre template (optional)")).not.toBeInTheDocument();
  });
});

describe("Import Manuscript", () => {
  // jsdom's File has no arrayBuffer(); a browser's has.
  const upload = (name: string, text: string) => {
    const file = Object.assign(new File([text], name), {
      arrayBuffer: () => Promise.resolve(new TextEncoder().encode(text).buffer),
    });
    fireEvent.change(screen.getByLabelText("Manuscript file"), { target: { files: [file] } });
  };

  it("a read file opens the review with its counts and chapters", async () => {
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByRole("tab", { name: /Import Manuscript/ }));
    upload(
      "my_first-novel.md",
      "# Chapter One\nOne two three.\n\n***\n\nFour five.\n\n# Chapter Two\nSix.",
    );
    const review = await screen.findByRole("dialog", { name: "Import Manuscript" });
    expect(within(review).getByPlaceholderText("Title of your book")).toHaveValue("my first novel");
    expect(within(review).getByText("Chapters Detected").previousSibling).toHaveTextContent("2");
    expect(within(review).getByText("Scenes / Sections").previousSibling).toHaveTextContent("3");
    expect(within(review).getByText("Word Count").previousSibling).toHaveTextContent("6");
    expect(within(review).getByText("Detected Chapters (2)")).toBeInTheDocument();
    expect(within(review).getByText("2 scenes")).toBeInTheDocument();
    expect(within(review).getByText("01")).toBeInTheDocument();
    await user.selectOptions(within(review).getByLabelText("Chapter Splitting Detection"), "none");
    expect(await within(review).findByText("Detected Chapters (1)")).toBeInTheDocument();
  });

  it("an unsupported file is refused under the drop zone; switching tabs clears it", async () => {
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByRole("tab", { name: /Import Manuscript/ }));
    upload("novel.rtf", "{\\rtf1}");
    expect(await screen.findByRole("alert")).toHaveTextContent(
      'Unsupported file format ".rtf". Please upload a .docx, .md, or .txt file.',
    );
    await user.click(screen.getByRole("tab", { name: "Start Blank" }));
    await user.click(screen.getByRole("tab", { name: /Import Manuscript/ }));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
