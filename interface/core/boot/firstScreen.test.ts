import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mayStartAfterFirstScreen, resetFirstScreenForTests } from "@/core/routes/afterFirstScreen";
import { FIRST_SCREEN_MARK, markFirstScreen, showsScreen } from "./firstScreen";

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

    // Between a redirect and the screen it leads to, only the theme's script is there.
    root.innerHTML = `<script>/* theme */</script>`;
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

  it.each([
    ["nothing", "", false],
    ["the theme's script only", "<script></script>", false],
    ["the spinner", "<script></script><div data-loading-screen></div>", false],
    ["a screen's own loading state", "<div><p role=status data-loading-screen></p></div>", false],
    ["a screen", "<script></script><div><h1>Sign in</h1></div>", true],
  ])("the root holding %s shows a screen: %s", (_name, html, expected) => {
    const root = document.createElement("div");
    root.innerHTML = html;
    expect(showsScreen(root)).toBe(expected);
  });

  it("the mark lets the work waiting for the first screen start", () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    resetFirstScreenForTests();
    const root = document.createElement("div");
    root.innerHTML = "<main>Sign in</main>";
    markFirstScreen(root);
    expect(mayStartAfterFirstScreen()).toBe(false);
    vi.advanceTimersByTime(100);
    expect(mayStartAfterFirstScreen()).toBe(true);
  });
});
