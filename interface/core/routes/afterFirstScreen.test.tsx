import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  announceFirstScreen,
  FIRST_SCREEN_WAIT_MS,
  resetFirstScreenForTests,
  useAfterFirstScreen,
} from "./afterFirstScreen";

function Probe() {
  return <p>{useAfterFirstScreen() ? "started" : "waiting"}</p>;
}

describe("work that waits for the first screen", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFirstScreenForTests();
  });
  afterEach(() => vi.useRealTimers());

  it("starts when the first screen is announced", () => {
    render(<Probe />);
    expect(screen.getByText("waiting")).toBeInTheDocument();
    act(() => announceFirstScreen());
    expect(screen.getByText("started")).toBeInTheDocument();
  });

  it("starts after the wait when no screen is announced, and stays started", () => {
    const { unmount } = render(<Probe />);
    act(() => vi.advanceTimersByTime(FIRST_SCREEN_WAIT_MS - 1));
    expect(screen.getByText("waiting")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText("started")).toBeInTheDocument();
    unmount();
    render(<Probe />);
    expect(screen.getByText("started")).toBeInTheDocument();
  });
});
