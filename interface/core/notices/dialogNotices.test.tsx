import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogNoticeViewport } from "./DialogNoticeViewport";
import { dismiss, getNotices, resetNotices, toast } from "./dialogNotices";

beforeEach(() => {
  vi.useFakeTimers();
  resetNotices();
});
afterEach(() => vi.useRealTimers());

describe("dialog-style notices", () => {
  it("keeps only the newest notice", () => {
    toast({ title: "Saved" });
    const second = toast({ title: "Exported", variant: "destructive" });
    expect(getNotices()).toEqual([
      expect.objectContaining({
        id: second.id,
        title: "Exported",
        variant: "destructive",
        open: true,
      }),
    ]);
  });

  it("closes on dismiss and removes the notice 3000 ms later, once per id", () => {
    const notice = toast({ title: "Saved" });
    notice.dismiss();
    expect(getNotices()[0]?.open).toBe(false);
    vi.advanceTimersByTime(2000);
    // A second dismiss does not restart the removal.
    dismiss(notice.id);
    vi.advanceTimersByTime(999);
    expect(getNotices()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(getNotices()).toHaveLength(0);
  });

  it("dismisses every notice when no id is given, and updates one in place", () => {
    const notice = toast({ title: "Uploading" });
    notice.update({ title: "Uploaded", description: "3 images" });
    expect(getNotices()[0]).toMatchObject({
      id: notice.id,
      title: "Uploaded",
      description: "3 images",
    });
    dismiss();
    expect(getNotices()[0]?.open).toBe(false);
  });

  it("shows a notice in the viewport for 3000 ms", () => {
    render(<DialogNoticeViewport />);
    act(() => {
      toast({ title: "Error saving", description: "The section was kept on this device." });
    });
    expect(screen.getByRole("status")).toHaveTextContent("Error saving");
    act(() => vi.advanceTimersByTime(2999));
    expect(screen.queryByRole("status")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    act(() => vi.advanceTimersByTime(3000));
    expect(getNotices()).toHaveLength(0);
  });
});
