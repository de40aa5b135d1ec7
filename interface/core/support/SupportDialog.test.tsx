import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeQueryClient } from "@/core/query/queryClient";
import { SupportDialog } from "./SupportDialog";
import type { SupportRequest, TicketResult } from "./supportService";

const sent = vi.hoisted(() => ({ requests: [] as SupportRequest[], answer: null as unknown }));
const notices = vi.hoisted(() => [] as { title?: string; description?: string }[]);

vi.mock("./supportService", async (original) => ({
  ...(await original<typeof import("./supportService")>()),
  submitSupportTicket: async (request: SupportRequest) => {
    sent.requests.push(request);
    return sent.answer as TicketResult;
  },
}));
vi.mock("@/core/notices", () => ({
  toast: (notice: { title?: string; description?: string }) => notices.push(notice),
}));
vi.mock("@/core/session", () => ({
  useSignedInUser: () => ({ id: "u1", email: "ada@example.org" }),
}));
vi.mock("@/core/backend", async () => {
  const { fakeBackend, ok } = await import("@/shared/testing/fakeBackend");
  const { client } = fakeBackend({}, { answer: () => ok({ pen_name: "Quill" }) });
  return { getBackendClient: () => client, useServiceKind: () => kind.current };
});
const kind = vi.hoisted(() => ({
  current: null as null | { desktop: boolean; supportEmail: string | null },
}));

function renderDialog(initialCategory: string) {
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <MemoryRouter initialEntries={["/app/books"]}>
        <SupportDialog open onOpenChange={() => {}} initialCategory={initialCategory} />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  sent.requests.length = 0;
  notices.length = 0;
  sent.answer = { success: true, ticketId: "SUP-1001" };
  kind.current = null;
});

// Dialogs render slowly in jsdom on a busy machine.
describe("support dialog", { timeout: 30_000 }, () => {
  it.each([
    ["general", "", "general", "Help question on /app/books"],
    ["bug", "bug", "bug", "Bug report on /app/books"],
    ["feature", "feature", "feature", "Feature suggestion for Calamo"],
  ])(
    "opened on %s shows %j and sends category %s with subject %s",
    async (initial, shown, category, subject) => {
      renderDialog(initial);
      expect(screen.getByLabelText("Request Type")).toHaveValue(shown);
      fireEvent.change(screen.getByLabelText("Message"), {
        target: { value: "Where are my drafts?" },
      });
      await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
      await screen.findByRole("heading", { name: "Ticket SUP-1001 Logged" });
      expect(sent.requests[0]).toMatchObject({
        category,
        subject,
        description: "Where are my drafts?",
        userEmail: "ada@example.org",
        userId: "u1",
        route: "/app/books",
      });
      expect(notices.at(-1)).toEqual({
        title: "Support request received",
        description: "Ticket SUP-1001 logged. Our team has received your message.",
      });
    },
  );

  it.each([
    ["no support address: copy only", null, null],
    ["a support address: a mail to it too", "help@example.com", "mailto:help@example.com?subject="],
  ])("a request kept on this computer, %s", async (_name, supportEmail, mailto) => {
    kind.current = { desktop: true, supportEmail };
    sent.answer = {
      success: true,
      ticketId: "SUP-1001",
      savedLocally: true,
      requestText: "Help question\n\nWhere are my drafts?\n\n---",
    };
    renderDialog("question");
    fireEvent.change(screen.getByLabelText("Message"), {
      target: { value: "Where are my drafts?" },
    });
    await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    await screen.findByRole("heading", { name: "Request Saved on This Computer" });
    expect(screen.queryByText(/SUP-1001/)).toBeNull();
    expect(screen.queryByText(/You will receive updates/)).toBeNull();
    expect(screen.getByLabelText("Your request with its diagnostics")).toHaveValue(
      "Help question\n\nWhere are my drafts?\n\n---",
    );
    expect(screen.getByRole("button", { name: "Copy Request" })).toBeInTheDocument();
    const mail = screen.queryByRole("link", { name: "Write an Email" });
    if (mailto) expect(mail?.getAttribute("href")).toContain(mailto);
    else expect(mail).toBeNull();
    expect(notices.at(-1)?.title).toBe("Request saved on this computer");
  });

  it("shows no made-up number when only the fallback record kept the request", async () => {
    sent.answer = { success: true, ticketId: "CALAMO-4242", wasFallback: true };
    renderDialog("question");
    fireEvent.change(screen.getByLabelText("Message"), { target: { value: "Hello" } });
    await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    await screen.findByRole("heading", { name: "Request Received" });
    expect(screen.queryByText(/CALAMO-4242/)).toBeNull();
  });

  it("names the author by the profile's pen name", async () => {
    renderDialog("feature");
    // The profile is read in the background; the name is taken when sending.
    await new Promise((r) => setTimeout(r, 50));
    fireEvent.change(screen.getByLabelText("Message"), { target: { value: "Hi" } });
    await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    await screen.findByRole("heading", { name: /Logged/ });
    expect(sent.requests[0]?.userName).toBe("Quill");
  });

  it("keeps the dialog and the text when the request reached nobody", async () => {
    sent.answer = { success: false, wasFallback: true };
    renderDialog("bug");
    fireEvent.change(screen.getByLabelText("Message"), { target: { value: "Nothing saves." } });
    await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    await waitFor(() => expect(notices.at(-1)?.title).toBe("Error sending request"));
    expect(screen.getByLabelText("Message")).toHaveValue("Nothing saves.");
    expect(screen.queryByRole("heading", { name: /Logged/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Send Feedback" })).toBeEnabled();
  });

  it("asks for a message before sending", async () => {
    renderDialog("feature");
    await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    expect(notices.at(-1)?.title).toBe("Message Required");
    expect(sent.requests).toHaveLength(0);
  });
});
