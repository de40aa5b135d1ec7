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
  return { getBackendClient: () => client };
});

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
