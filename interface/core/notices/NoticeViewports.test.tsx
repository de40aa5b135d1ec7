import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetNotices, toast } from "./dialogNotices";
import { NoticeViewports } from "./NoticeViewports";

function viewportWidth(mobile: boolean) {
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => ({
      matches: mobile,
      addEventListener: () => {},
      removeEventListener: () => {},
    })),
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
  resetNotices();
});

describe("notice viewports", () => {
  it.each([
    [false, 1],
    [true, 0],
  ])("at mobile width %s shows %i dialog-style notice", (mobile, shown) => {
    viewportWidth(mobile);
    render(<NoticeViewports />);
    act(() => {
      toast({ title: "Chapter saved" });
    });
    expect(screen.queryAllByText("Chapter saved")).toHaveLength(shown);
  });
});
