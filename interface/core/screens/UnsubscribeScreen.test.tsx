import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import UnsubscribeScreen from "./UnsubscribeScreen";

vi.mock("@/core/backend/client", () => ({
  functionUrl: (name: string) => `http://127.0.0.1:1/functions/v1/${name}`,
}));

const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  fetchMock.mockReset();
  vi.stubGlobal("fetch", fetchMock);
});

function open(query: string) {
  render(
    <MemoryRouter initialEntries={[`/unsubscribe${query}`]}>
      <UnsubscribeScreen />
    </MemoryRouter>,
  );
}

describe("unsubscribe screen", () => {
  it.each(["", "?email=a%40example.org", "?token=abc"])(
    "refuses a link without both token and address (%s)",
    (query) => {
      open(query);
      expect(
        screen.getByText("Invalid unsubscribe link. Please contact support if you need help."),
      ).toBeInTheDocument();
      expect(fetchMock).not.toHaveBeenCalled();
    },
  );

  it("posts the token and address without credentials and shows success", async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ success: true })));
    open("?token=t0k&email=a%40example.org");
    expect(screen.getByText("Processing your request...")).toBeInTheDocument();
    expect(await screen.findByText("Unsubscribe successful")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Log In" })).toBeInTheDocument();
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe("http://127.0.0.1:1/functions/v1/unsubscribe");
    expect(init).toMatchObject({ method: "POST", credentials: "omit" });
    expect(JSON.parse(String(init?.body))).toEqual({ token: "t0k", email: "a@example.org" });
  });

  it.each([
    [{ already_unsubscribed: true }, 200, "You are already unsubscribed from our emails."],
    [{ error: "This unsubscribe link is not valid." }, 400, "This unsubscribe link is not valid."],
    [{}, 500, "Failed to unsubscribe"],
  ])("answer %j (%i) shows %s", async (body, status, text) => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify(body), { status }));
    open("?token=t&email=a%40example.org");
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Log In" })).toBeNull();
  });

  it("reports a network failure as a failed unsubscribe", async () => {
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    open("?token=t&email=a%40example.org");
    expect(await screen.findByText("Failed to unsubscribe")).toBeInTheDocument();
    expect(
      screen.getByText("If you continue to experience issues, please contact our support team."),
    ).toBeInTheDocument();
  });
});
