import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DeleteBookDialog } from "./DeleteBookDialog";

function renderDialog(deleting = false) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(
    <DeleteBookDialog
      title="The Salt Road"
      open
      deleting={deleting}
      onCancel={onCancel}
      onConfirm={onConfirm}
    />,
  );
  return { onConfirm, onCancel };
}

describe("delete confirmation", () => {
  it.each([
    ["the salt road", false],
    ["The Salt Road ", false],
    ["The Salt", false],
    ["The Salt Road", true],
  ])("typing %j enables Delete Book: %s", (typed, enabled) => {
    const { onConfirm } = renderDialog();
    fireEvent.change(screen.getByPlaceholderText("The Salt Road"), { target: { value: typed } });
    const button = screen.getByRole("button", { name: "Delete Book" });
    expect(button.hasAttribute("disabled")).toBe(!enabled);
    fireEvent.submit(button.closest("form") as HTMLFormElement);
    expect(onConfirm).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });

  it("reads Deleting... and locks both buttons while deleting", () => {
    renderDialog(true);
    expect(screen.getByRole("button", { name: "Deleting..." })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(screen.getByText('Delete "The Salt Road"?')).toBeInTheDocument();
  });
});
