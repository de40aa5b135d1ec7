import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSubject, supportName } from "./requestText";
import {
  diagnosticsBlock,
  feedbackPayload,
  submitSupportTicket,
  ticketPayload,
  type ClientEnvironment,
  type SupportRequest,
} from "./supportService";

const session = { access_token: "user-token" as string | null };

const kind = vi.hoisted(() => ({ desktop: false }));
vi.mock("@/core/backend/serviceKind", () => ({
  currentServiceKind: () => ({ desktop: kind.desktop, mail: "outbox", humanCheck: false }),
}));

vi.mock("@/core/backend/client", async () => {
  const { fakeBackend } = await import("@/shared/testing/fakeBackend");
  return {
    getBackendSettings: () => ({ url: "http://127.0.0.1:9", publishableKey: "pk" }),
    getBackendClient: () =>
      fakeBackend(
        {},
        session.access_token
          ? { sessionUser: "u1", accessToken: session.access_token }
          : { sessionUser: null },
      ).client,
    functionUrl: (name: string) => `http://127.0.0.1:9/functions/v1/${name}`,
  };
});

const logged = vi.hoisted(() => ({ errors: [] as string[], warnings: [] as string[] }));
vi.mock("@/core/logging", () => ({
  logger: {
    error: (message: string) => logged.errors.push(message),
    warn: (message: string) => logged.warnings.push(message),
    info: () => {},
    debug: () => {},
  },
}));

const env: ClientEnvironment = {
  platformLabel: "Desktop (Linux)",
  viewport: "1280x800",
  online: false,
  userAgent: "Agent/1.0",
  now: new Date("2026-12-14T10:00:00.000Z"),
  isNative: false,
  platform: "web",
};

const request: SupportRequest = {
  category: "bug",
  subject: "  Crash on save  ",
  description: "  It crashed.  ",
  userEmail: "ada@example.org",
  userName: "Ada",
  userId: "u1",
  route: "/app/books#top",
};

describe("support request body", () => {
  it("appends the diagnostics block in its order and form", () => {
    expect(diagnosticsBlock(request, env)).toBe(
      [
        "---",
        "### 🔍 Client Diagnostics & Telemetry",
        "- **Product:** Calamo",
        "- **Client Environment:** Desktop (Linux)",
        "- **Reported Route:** `/app/books#top`",
        "- **Screen / Viewport:** `1280x800`",
        "- **App / Bundle Version:** `1.1.17`",
        "- **Connection Status:** `Offline`",
        "- **User Agent:** `Agent/1.0`",
        "- **Submitted At:** `2026-12-14T10:00:00.000Z`",
      ].join("\n"),
    );
  });

  it("names the author in the diagnostics only when the user is not notified", () => {
    const block = diagnosticsBlock(
      { ...request, notifyUser: false, userEmail: null, userName: null, userId: null },
      env,
    );
    expect(block).toContain(
      "- **Author Email:** `anonymous`\n- **Author Name:** `Calamo Author`\n- **Author ID:** `anonymous`\n- **Submitted At:**",
    );
  });

  it.each([
    [
      "a notified user",
      { notifyUser: true },
      { email: "ada@example.org", name: "Ada", id: "u1" },
      true,
    ],
    [
      "a notified user without address or name",
      { userEmail: null, userName: null, userId: null },
      { email: "author@calamo.app", name: "Calamo Author", id: "anonymous" },
      true,
    ],
    [
      "the assistant's silent ticket",
      { notifyUser: false },
      { email: "ai-monitor@calamo.app", name: "Calamo AI Monitor", id: "u1" },
      false,
    ],
  ])("user block for %s", (_name, changes, user, notify) => {
    const body = ticketPayload({ ...request, ...changes }, env);
    expect(body.user).toEqual(user);
    expect([body.notifyUser, body.notify_user, body.sendConfirmation]).toEqual([
      notify,
      notify,
      notify,
    ]);
  });

  it("composes the ticket and the fallback record", () => {
    const body = ticketPayload(request, env);
    expect(body).toMatchObject({
      title: "Crash on save",
      product: "calamo",
      category: "bug",
      priority: 2,
      route: "/app/books#top",
    });
    expect(body.description.startsWith("It crashed.\n\n---\n")).toBe(true);
    expect(ticketPayload({ ...request, category: "question" }, env).priority).toBe(3);
    expect(feedbackPayload({ ...request, category: "feature" }, env)).toEqual({
      feedbackType: "suggestion",
      subject: "  Crash on save  ",
      message: "  It crashed.  ",
      metadata: {
        url: "/app/books#top",
        userAgent: "Agent/1.0",
        screenSize: "1280x800",
        isNative: false,
        platform: "web",
        appVersion: "1.1.17",
      },
    });
  });

  it.each([
    ["bug", "Bug report on /app"],
    ["feature", "Feature suggestion for Calamo"],
    ["question", "Help question on /app"],
    ["general", "Help question on /app"],
  ])("default subject for %s", (category, subject) => {
    expect(defaultSubject(category, "/app")).toBe(subject);
  });

  it.each([
    [{ pen_name: "Quill", full_name: "Ada L" }, "ada@example.org", "Quill"],
    [{ pen_name: " ", full_name: "Ada L" }, "ada@example.org", "Ada L"],
    [null, "ada@example.org", "ada"],
    [null, null, "Calamo Author"],
  ])("name of %j with %s is %s", (profile, email, name) => {
    expect(supportName(profile, email)).toBe(name);
  });
});

describe("submitSupportTicket channels", () => {
  const calls: string[] = [];
  let ticketAnswer: () => Promise<Response>;
  let feedbackAnswer: () => Promise<Response>;

  beforeEach(() => {
    calls.length = 0;
    logged.errors.length = 0;
    logged.warnings.length = 0;
    session.access_token = "user-token";
    kind.desktop = false;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        calls.push(url);
        return url.endsWith("/api/ticket") ? ticketAnswer() : feedbackAnswer();
      }),
    );
  });

  const json = (status: number, body: unknown) =>
    Promise.resolve(new Response(JSON.stringify(body), { status }));
  const unreachable = () => Promise.reject(new TypeError("Failed to fetch"));

  it("returns the help desk's ticket", async () => {
    ticketAnswer = () => json(200, { ticket: { identifier: "SUP-1001", url: "https://t/1" } });
    const result = await submitSupportTicket(request, env);
    expect(result).toEqual({ success: true, ticketId: "SUP-1001", linearUrl: "https://t/1" });
    expect(calls).toEqual(["http://127.0.0.1:9/api/ticket"]);
  });

  it.each([
    ["the own help desk", () => json(200, { ticket: { identifier: "SUP-1001" } })],
    ["the fallback record", unreachable],
  ])(
    "on the desktop's own backend, says %s kept it only here, with the text to send",
    async (_n, answer) => {
      kind.desktop = true;
      ticketAnswer = answer;
      feedbackAnswer = () => json(200, { success: true });
      const result = await submitSupportTicket(request, env);
      expect(result.success).toBe(true);
      expect(result.savedLocally).toBe(true);
      expect(result.requestText).toMatch(/^Crash on save\n\nIt crashed\.\n\n---\n/);
      expect(result.requestText).toContain("**Client Environment:** Desktop (Linux)");
    },
  );

  it("keeps the message with the backend when the help desk is unreachable", async () => {
    ticketAnswer = unreachable;
    feedbackAnswer = () => json(200, { success: true });
    const result = await submitSupportTicket(request, env);
    expect(result.success).toBe(true);
    expect(result.wasFallback).toBe(true);
    expect(result.ticketId).toMatch(/^CALAMO-[1-9]\d{3}$/);
    expect(logged.warnings[0]).toBe("[SupportService] Network error submitting to 127.0.0.1:9");
  });

  it("falls back on an answer without a ticket", async () => {
    ticketAnswer = () => json(500, { error: "down" });
    feedbackAnswer = () => json(200, { success: true });
    expect((await submitSupportTicket(request, env)).success).toBe(true);
    expect(logged.warnings[0]).toContain("Remote API returned non-200 or unexpected structure");
  });

  it.each([
    ["the fallback fails", "user-token"],
    ["there is no session for the fallback", null],
  ])("reports failure, with no ticket number, when %s", async (_name, token) => {
    session.access_token = token;
    ticketAnswer = unreachable;
    feedbackAnswer = () => json(500, { error: "Failed to store the feedback" });
    const result = await submitSupportTicket(request, env);
    expect(result.success).toBe(false);
    expect(result.ticketId).toBeUndefined();
    expect(logged.errors.length).toBeGreaterThan(0);
  });
});
