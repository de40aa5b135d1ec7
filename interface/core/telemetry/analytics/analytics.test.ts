import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const posthog = vi.hoisted(() => ({
  init: vi.fn(),
  register: vi.fn(),
  capture: vi.fn(),
  identify: vi.fn(),
  setPersonProperties: vi.fn(),
  reset: vi.fn(),
}));
const loaded = vi.hoisted(() => ({ count: 0 }));
vi.mock("posthog-js", () => {
  loaded.count += 1;
  return { default: posthog };
});
vi.mock("posthog-js/dist/recorder", () => ({}));

import {
  capture,
  identify,
  initAnalytics,
  resetAnalytics,
  setPersonProperties,
  TEST_resetAnalytics,
  trackPageView,
} from "./analytics";
import { markFirstManuscriptRecorded, wasFirstManuscriptRecorded } from "./index";
import { filterOutgoingEvent } from "./outgoing";
import { superProperties } from "./superProperties";

const SETTINGS = { analyticsKey: "phc_test", analyticsHost: "http://127.0.0.1:9" };
const SUPERS = {
  product: "calamo",
  platform: "web",
  platform_category: "web",
  app_version: "1.88.2",
  environment: "production",
};

async function started() {
  initAnalytics(SETTINGS);
  await vi.waitFor(() => expect(posthog.init).toHaveBeenCalled());
}

function setDoNotTrack(value: string | null) {
  Object.defineProperty(navigator, "doNotTrack", { value, configurable: true });
}

beforeEach(() => {
  TEST_resetAnalytics();
  for (const fn of Object.values(posthog)) fn.mockReset();
  setDoNotTrack(null);
});
afterEach(() => setDoNotTrack(null));

describe("analytics", () => {
  it("sends a capture with only allowed properties plus the super-properties", async () => {
    await started();
    capture("book_created", { title: "My Book", word_count: 1200, custom: 1 }, "u-1");
    expect(posthog.capture).toHaveBeenCalledWith(
      "book_created",
      { word_count: 1200, ...SUPERS },
      { uuid: "u-1" },
    );
    expect(posthog.init).toHaveBeenCalledWith(
      "phc_test",
      expect.objectContaining({
        api_host: "http://127.0.0.1:9",
        autocapture: false,
        capture_pageview: false,
        capture_exceptions: false,
        disable_external_dependency_loading: true,
      }),
    );
    expect(posthog.register).toHaveBeenCalledWith(SUPERS);
  });

  it("keeps calls made before the client is ready and sends them once it is", async () => {
    capture("user_signed_in", { auth_method: "password" });
    await started();
    await vi.waitFor(() =>
      expect(posthog.capture).toHaveBeenCalledWith(
        "user_signed_in",
        { auth_method: "password", ...SUPERS },
        undefined,
      ),
    );
  });

  it("sends one page view per route template", async () => {
    await started();
    const book = "3f2c1a9e-8b7d-4c6e-9f10-1a2b3c4d5e6f";
    trackPageView(`/app/book/${book}`);
    trackPageView(`/app/book/${book}/analytics`);
    trackPageView("/app/books");
    trackPageView("/app/books?sort=title");
    expect(posthog.capture.mock.calls.map((call) => call[1].route_template)).toEqual([
      "/app/book/:bookId",
      "/app/books",
    ]);
    expect(posthog.capture.mock.calls[0]?.[1]).toMatchObject({
      $pathname: "/app/book/:bookId",
      $current_url: `${window.location.origin}/app/book/:bookId`,
    });
    // After a reset the same screen counts again.
    resetAnalytics();
    trackPageView("/app/books");
    expect(posthog.capture).toHaveBeenCalledTimes(3);
    expect(posthog.reset).toHaveBeenCalled();
  });

  it("identifies with the product prefix and sanitised person properties", async () => {
    await started();
    identify("user-1", { email: " Ada@Example.org ", full_name: "Ada", primary_genre: "fantasy" });
    identify("calamo:user-2");
    identify("");
    expect(posthog.identify.mock.calls).toEqual([
      ["calamo:user-1", { email: "ada@example.org", primary_genre: "fantasy", ...SUPERS }],
      ["calamo:user-2", SUPERS],
    ]);
    setPersonProperties({ bio: "secret life" });
    expect(posthog.setPersonProperties).not.toHaveBeenCalled();
    setPersonProperties({ onboarding_completed: true });
    expect(posthog.setPersonProperties).toHaveBeenCalledWith({ onboarding_completed: true });
  });

  it("with Do Not Track sends nothing and never loads the client", async () => {
    setDoNotTrack("1");
    const before = loaded.count;
    initAnalytics(SETTINGS);
    capture("book_created", { word_count: 1 });
    trackPageView("/app");
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(posthog.init).not.toHaveBeenCalled();
    expect(posthog.capture).not.toHaveBeenCalled();
    expect(loaded.count).toBe(before);
  });

  it("stays off and sends nothing without a key", async () => {
    initAnalytics({ analyticsKey: null, analyticsHost: null });
    capture("book_created", { word_count: 1 });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(posthog.init).not.toHaveBeenCalled();
    expect(posthog.capture).not.toHaveBeenCalled();
  });

  it("remembers the first manuscript per user", () => {
    expect(wasFirstManuscriptRecorded("u1")).toBe(false);
    markFirstManuscriptRecorded("u1");
    expect(localStorage.getItem("calamo_first_manuscript_recorded:u1")).toBe("1");
    expect(wasFirstManuscriptRecorded("u1")).toBe(true);
    expect(wasFirstManuscriptRecorded("u2")).toBe(false);
  });
});

describe("outgoing-event filter", () => {
  const supers = superProperties("1.88.2");

  it.each(["$exception", "$autocapture", "$copy_autocapture"])("drops the client's %s", (event) => {
    expect(filterOutgoingEvent({ event, properties: {} }, true, supers)).toBeNull();
  });

  it("drops everything when not permitted and passes recordings untouched", () => {
    expect(
      filterOutgoingEvent({ event: "book_created", properties: {} }, false, supers),
    ).toBeNull();
    const snapshot = {
      event: "$snapshot",
      properties: { $snapshot_data: [{ text: "Chapter 1" }] },
    };
    expect(filterOutgoingEvent(snapshot, true, supers)).toBe(snapshot);
  });

  it("rebuilds properties, keeps the project token and cleans person updates", () => {
    const out = filterOutgoingEvent(
      {
        event: "$identify",
        properties: {
          token: "phc_test",
          distinct_id: "calamo:u1",
          $current_url: "https://calamo.app/app/book/x?draft=1",
          prompt: "Write my chapter",
        },
        $set: { email: "A@B.C", pen_name: "Ghost" },
        $set_once: { bio: "hidden" },
      },
      true,
      supers,
    );
    expect(out).toEqual({
      event: "$identify",
      properties: {
        token: "phc_test",
        distinct_id: "calamo:u1",
        $current_url: "https://calamo.app/app/book/:bookId",
        ...supers,
      },
      $set: { email: "a@b.c" },
    });
  });
});
