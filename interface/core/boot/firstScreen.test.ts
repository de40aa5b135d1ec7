import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FIRST_SCREEN_MARK, markFirstScreen } from "./firstScreen";

describe("the first-screen mark", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "setTimeout"] });
    performance.clearMarks();
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  const marks = () => performance.getEntriesByName(FIRST_SCREEN_MARK).length;

  it("waits while the root is empty or shows the loading spinner, then marks once", () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const root = document.createElement("div");
    document.body.append(root);
    markFirstScreen(root);
    vi.advanceTimersByTime(100);
    expect(marks()).toBe(0);

    root.innerHTML = `<div role="status" data-loading-screen>Loading Calamo...</div>`;
    vi.advanceTimersByTime(100);
    expect(marks()).toBe(0);

    root.innerHTML = `<main><h1>Welcome back</h1></main>`;
    vi.advanceTimersByTime(100);
    expect(marks()).toBe(1);
    expect(debug).toHaveBeenCalledWith(expect.stringMatching(/^calamo:first-screen \d+$/));

    root.innerHTML = `<main><h1>Another screen</h1></main>`;
    vi.advanceTimersByTime(100);
    expect(marks()).toBe(1);
  });
});
