import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { usePlannerExport, type PlannerExportKind } from "./exports";

const session = vi.hoisted(() => ({ token: "user-token" as string | null }));
vi.mock("@/core/session/data/session", () => ({ accessToken: async () => session.token }));
vi.mock("@/core/backend", () => ({
  getBackendSettings: () => ({ url: "http://127.0.0.1:9", publishableKey: "pk" }),
  functionUrl: (name: string) => `http://127.0.0.1:9/functions/v1/${name}`,
}));
const events = vi.hoisted(() => [] as [string, unknown][]);
vi.mock("@/core/telemetry/analytics", () => ({
  capture: (name: string, props: unknown) => events.push([name, props]),
}));
const notices = vi.hoisted(() => [] as [string, string, string | undefined][]);
vi.mock("@/core/notices", () => ({
  notify: {
    success: (text: string, o?: { description?: string }) =>
      notices.push(["success", text, o?.description]),
    error: (text: string, o?: { description?: string }) =>
      notices.push(["error", text, o?.description]),
  },
}));
vi.mock("@/core/logging", () => ({
  logger: { error: () => {}, warn: () => {}, info: () => {}, debug: () => {} },
}));

const saved: { name: string; type: string; size: number }[] = [];
let requests: { url: string; init: RequestInit }[] = [];

function answer(response: Response) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return response;
    }),
  );
}

beforeEach(() => {
  session.token = "user-token";
  events.length = 0;
  notices.length = 0;
  saved.length = 0;
  requests = [];
  let blob: Blob | null = null;
  vi.spyOn(URL, "createObjectURL").mockImplementation((b) => {
    blob = b as Blob;
    return "blob:x";
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    saved.push({ name: this.download, type: blob?.type ?? "", size: blob?.size ?? 0 });
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function run(kind: PlannerExportKind, format: "docx" | "pdf") {
  const { result } = renderHook(() => usePlannerExport(kind, "book-1"));
  await act(() => result.current.exportDocument(format));
  expect(result.current.exporting).toBe(false);
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

describe("planner exports", () => {
  test.each([
    ["outline", "docx", "export-outline", "Outline exported as DOCX", "outline"],
    [
      "planner",
      "pdf",
      "export-planner-data",
      "Complete planner data exported as PDF",
      "planner_data",
    ],
  ] as const)(
    "%s as %s: the Base64 content is saved under the answer's name",
    async (kind, format, fn, done, type) => {
      answer(json({ content: btoa("PK\u0003\u0004"), filename: `Salt - X.${format}` }));
      await run(kind, format);
      expect(requests[0]?.url).toBe(`http://127.0.0.1:9/functions/v1/${fn}`);
      expect(JSON.parse(requests[0]?.init.body as string)).toEqual({ bookId: "book-1", format });
      expect(saved).toEqual([
        {
          name: `Salt - X.${format}`,
          type:
            format === "pdf"
              ? "application/pdf"
              : "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
          size: 4,
        },
      ]);
      expect(events).toEqual([["export_completed", { export_type: type, format }]]);
      expect(notices).toEqual([["success", "Export successful", done]]);
    },
  );

  test.each([
    ["outline", "outline.docx"],
    ["planner", "planner-export.docx"],
  ] as const)("%s without a name in the answer is saved as %s", async (kind, name) => {
    answer(json({ content: btoa("PK") }));
    await run(kind, "docx");
    expect(saved.map((s) => s.name)).toEqual([name]);
  });

  test.each([
    [
      json({ error: "Only the author and co-authors may export" }, 403),
      "Only the author and co-authors may export",
    ],
    [json({ filename: "x.docx" }), "Export failed"],
    [new Response("<html>", { status: 502 }), "Export failed"],
  ])("a failure saves nothing and tells why", async (response, message) => {
    answer(response);
    await run("planner", "docx");
    expect(saved).toEqual([]);
    expect(events).toEqual([]);
    expect(notices).toEqual([["error", "Export failed", message]]);
  });

  test("without a session nothing is asked", async () => {
    session.token = null;
    answer(json({}));
    await run("outline", "pdf");
    expect(requests).toEqual([]);
    expect(notices).toEqual([["error", "Export failed", "Not authenticated"]]);
  });
});
