import { describe, expect, it } from "vitest";
import { initWebAnalyticsTag } from "./webAnalytics";

const tags = () => document.head.querySelectorAll("script[src*='gtag']");

describe("web-analytics site tag", () => {
  it("stays off without a measurement id, then loads and configures once", () => {
    initWebAnalyticsTag(null);
    expect(tags()).toHaveLength(0);
    initWebAnalyticsTag("G-TEST1");
    initWebAnalyticsTag("G-OTHER");
    expect(tags()).toHaveLength(1);
    expect(tags()[0]?.getAttribute("src")).toMatch(/\?id=G-TEST1$/);
    const layer = (window as Window & { dataLayer?: unknown[] }).dataLayer ?? [];
    expect(layer.map((entry) => Array.from(entry as ArrayLike<unknown>)[0])).toEqual([
      "js",
      "config",
    ]);
  });
});
