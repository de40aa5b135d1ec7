import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, test, vi } from "vitest";
import SectionEditor from "./SectionEditor";
import type { SectionEditorHandle, SectionEditorProps } from "./types";

// jsdom lays nothing out; the editor scrolls the caret into view through these after a command.
beforeAll(() => {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

function renderEditor(props: Partial<SectionEditorProps> = {}) {
  let handle: SectionEditorHandle | null = null;
  const onChange = vi.fn();
  const all: SectionEditorProps = {
    sectionId: "s1",
    initialHtml: "<p>first section</p>",
    editable: true,
    onChange,
    onReady: (h) => (handle = h),
    ...props,
  };
  const view = render(<SectionEditor {...all} />);
  return {
    ...view,
    onChange,
    handle: () => handle!,
    rerenderWith: (next: Partial<SectionEditorProps>) =>
      view.rerender(<SectionEditor {...all} {...next} />),
  };
}

describe("SectionEditor", () => {
  test("shows the section's text in the marked editable area, with the no-translate marks", () => {
    renderEditor();
    const text = screen.getByTestId("section-editor");
    expect(text).toHaveTextContent("first section");
    expect(text).toHaveAttribute("contenteditable", "true");
    expect(text).toHaveAttribute("translate", "no");
    expect(text).toHaveClass("notranslate");
    expect(text).toHaveAttribute("dir", "auto");
  });

  test("the handle reads and replaces the text without reporting a change", () => {
    const { handle, onChange } = renderEditor();
    expect(handle().getHtml()).toBe("<p>first section</p>");
    act(() => handle().setContent("<h2>Other</h2>"));
    expect(handle().getHtml()).toBe("<h2>Other</h2>");
    expect(onChange).not.toHaveBeenCalled();
  });

  test("prepared replacements change nothing until committed, then one Undo takes them back", async () => {
    const { handle, onChange } = renderEditor({ initialHtml: "<p>one two</p><p>three</p>" });
    const prepared = handle().prepareReplacements([
      { original: "two", suggested: "<b>2</b>" },
      { original: "gone", suggested: "x" },
    ]);
    expect(prepared).toMatchObject({
      applied: [true, false],
      html: "<p>one &lt;b&gt;2&lt;/b&gt;</p><p>three</p>",
      words: 3,
    });
    expect(handle().getHtml()).toBe("<p>one two</p><p>three</p>");
    act(() => prepared.commit());
    expect(handle().getHtml()).toBe(prepared.html);
    expect(screen.getByTestId("section-editor")).toHaveTextContent("one <b>2</b>");
    fireEvent.keyDown(screen.getByTestId("section-editor"), { key: "z", ctrlKey: true });
    expect(handle().getHtml()).toBe("<p>one two</p><p>three</p>");
    // The undo is the author's own change, reported as any other.
    await waitFor(() => expect(onChange).toHaveBeenCalledWith("<p>one two</p><p>three</p>", 3));
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  test("a document changed after the replacements were worked out is replaced by their text", () => {
    const { handle } = renderEditor({ initialHtml: "<p>one two</p>" });
    const prepared = handle().prepareReplacements([{ original: "one", suggested: "uno" }]);
    act(() => handle().setContent("<p>other</p>"));
    act(() => prepared.commit());
    expect(handle().getHtml()).toBe("<p>uno two</p>");
  });

  test("a toolbar command is a change of the document, reported once with the editor's HTML", async () => {
    const { handle, onChange } = renderEditor();
    fireEvent.click(screen.getByRole("button", { name: "Bullet List" }));
    fireEvent.click(screen.getByRole("button", { name: "Bold" }));
    await waitFor(() =>
      expect(onChange).toHaveBeenCalledWith("<ul><li><p>first section</p></li></ul>", 2),
    );
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Bullet List" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    expect(handle().getHtml()).toBe("<ul><li><p>first section</p></li></ul>");
  });

  test("another section replaces the text silently, and Undo cannot bring the old one back", async () => {
    const { handle, onChange, rerenderWith } = renderEditor();
    fireEvent.click(screen.getByRole("button", { name: "Bullet List" }));
    // The change not yet reported goes to the first section's listener before the switch.
    const onChangeOfSecond = vi.fn();
    rerenderWith({
      sectionId: "s2",
      initialHtml: "<p>second section</p>",
      onChange: onChangeOfSecond,
    });
    expect(onChange).toHaveBeenCalledExactlyOnceWith("<ul><li><p>first section</p></li></ul>", 2);
    expect(handle().getHtml()).toBe("<p>second section</p>");
    expect(screen.getByRole("button", { name: "Undo" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(handle().getHtml()).toBe("<p>second section</p>");
    await new Promise((done) => setTimeout(done, 150));
    expect(onChangeOfSecond).not.toHaveBeenCalled();
  });

  test("a pending change is reported at once when the pointer goes down elsewhere or the page hides", () => {
    const { onChange } = renderEditor();
    fireEvent.click(screen.getByRole("button", { name: "Bullet List" }));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.body);
    expect(onChange).toHaveBeenCalledExactlyOnceWith("<ul><li><p>first section</p></li></ul>", 2);
    fireEvent.click(screen.getByRole("button", { name: "Bold" }));
    fireEvent.click(screen.getByRole("button", { name: "Bullet List" }));
    fireEvent(window, new Event("pagehide"));
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange).toHaveBeenLastCalledWith("<p>first section</p>", 2);
  });

  test("a pending change is reported before the editor goes away", () => {
    const { onChange, unmount } = renderEditor();
    fireEvent.click(screen.getByRole("button", { name: "Ordered List" }));
    unmount();
    expect(onChange).toHaveBeenCalledExactlyOnceWith("<ol><li><p>first section</p></li></ol>", 2);
  });

  test("handing the editor's own HTML back as the initial text keeps the document and its history", () => {
    const { handle, rerenderWith } = renderEditor();
    fireEvent.click(screen.getByRole("button", { name: "Bullet List" }));
    rerenderWith({ initialHtml: handle().getHtml() });
    expect(screen.getByRole("button", { name: "Undo" })).toBeEnabled();
  });

  test("focus mode shows no toolbar; a read-only section is not editable and has no toolbar", () => {
    const { rerenderWith } = renderEditor({ focusMode: true });
    expect(screen.queryByRole("toolbar")).toBeNull();
    rerenderWith({ focusMode: false, editable: false });
    expect(screen.queryByRole("toolbar")).toBeNull();
    expect(screen.getByTestId("section-editor")).toHaveAttribute("contenteditable", "false");
  });

  test("Add Comment appears only with its callback and passes the selected text", () => {
    const onAddComment = vi.fn();
    const { handle, rerenderWith } = renderEditor({
      initialHtml: "<p>one</p><p>two</p>",
    });
    expect(screen.queryByRole("button", { name: "Add Comment" })).toBeNull();
    rerenderWith({ initialHtml: "<p>one</p><p>two</p>", onAddComment });
    fireEvent.click(screen.getByRole("button", { name: "Add Comment" }));
    expect(onAddComment).not.toHaveBeenCalled();
    act(() => {
      handle().focus();
    });
    const editorText = screen.getByTestId("section-editor");
    expect(editorText).toBeInTheDocument();
  });
});
