import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useExportManuscript } from "./exportManuscript";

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

async function run(format?: "docx" | "pdf" | "epub") {
  const { result } = renderHook(() => useExportManuscript("book-1"));
  await act(() => result.current.exportManuscript(format));
  expect(result.current.exporting).toBe(false);
}

describe("exportManuscript", () => {
  test("DOCX: the body is saved as manuscript.docx whatever name the answer gives", async () => {
    answer(
      new Response(new Uint8Array([80, 75, 3, 4]), {
        headers: { "Content-Disposition": 'attachment; filename="Other.docx"' },
      }),
    );
    await run();
    expect(requests[0]?.url).toBe("http://127.0.0.1:9/functions/v1/export-manuscript");
    expect(JSON.parse(requests[0]?.init.body as string)).toEqual({
      bookId: "book-1",
      format: "docx",
    });
    expect((requests[0]?.init.headers as Record<string, string>).Authorization).toBe(
      "Bearer user-token",
    );
    expect(saved).toEqual([{ name: "manuscript.docx", type: "", size: 4 }]);
    expect(events).toEqual([
      ["manuscript_exported", { format: "docx" }],
      ["export_completed", { export_type: "manuscript", format: "docx" }],
    ]);
    expect(notices).toEqual([["success", "Export successful", "Manuscript exported as DOCX"]]);
  });

  test.each([
    [{ content: btoa("%PDF-1.7"), filename: "The Road.pdf" }, "The Road.pdf"],
    [{ content: btoa("%PDF-1.7") }, "manuscript.pdf"],
  ])("PDF: decoded from Base64 and saved under its name (%#)", async (body, name) => {
    answer(Response.json(body));
    await run("pdf");
    expect(saved).toEqual([{ name, type: "application/pdf", size: 8 }]);
    expect(notices[0]).toEqual(["success", "Export successful", "Manuscript exported as PDF"]);
  });

  test.each([
    [Response.json({ error: "Not allowed" }, { status: 403 }), "Not allowed"],
    [new Response("<html>", { status: 500 }), "Export failed"],
  ])("a failed answer shows its error and saves nothing (%#)", async (response, message) => {
    answer(response);
    await run("pdf");
    expect(saved).toEqual([]);
    expect(events).toEqual([]);
    expect(notices).toEqual([["error", "Export failed", message]]);
  });

  test("without a session nothing is requested", async () => {
    session.token = null;
    answer(new Response(""));
    await run();
    expect(requests).toEqual([]);
    expect(notices).toEqual([["error", "Export failed", "Not authenticated"]]);
  });
});
