import { AuthApiError, AuthRetryableFetchError } from "@supabase/auth-js";
import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import ForgotPasswordScreen from "./ForgotPasswordScreen";

const backend = vi.hoisted(() => ({
  resetPasswordForEmail: vi.fn(),
  kind: null as null | { mail: "smtp" | "outbox"; desktop: boolean },
}));
const notices = vi.hoisted(() => ({ toast: vi.fn() }));

vi.mock("@/core/backend", () => ({
  getBackendClient: () => ({ auth: { resetPasswordForEmail: backend.resetPasswordForEmail } }),
  useServiceKind: () => backend.kind,
}));
vi.mock("@/core/notices", () => notices);
vi.mock("@/core/logging", () => ({ logger: { error: vi.fn() } }));

async function requestFor(address: string) {
  render(
    <MemoryRouter>
      <ForgotPasswordScreen />
    </MemoryRouter>,
  );
  fireEvent.change(screen.getByLabelText("Email"), { target: { value: address } });
  fireEvent.click(screen.getByRole("button", { name: "Send Reset Link" }));
}

const somethingWrong = {
  title: "Something went wrong",
  description: "Please try again later.",
  variant: "destructive",
};

// The first render imports the screen and its UI, slow on a busy machine.
describe("forgot-password screen", { timeout: 30_000 }, () => {
  beforeEach(() => {
    backend.resetPasswordForEmail.mockReset();
    backend.kind = null;
    notices.toast.mockReset();
  });

  it.each([
    ["mail is delivered", "smtp", "Check Your Email", true],
    ["mail stays in the outbox", "outbox", "No Email Sent", false],
  ] as const)("when %s, says what happened to the mail", async (_name, mail, title, promised) => {
    backend.kind = { mail, desktop: false };
    backend.resetPasswordForEmail.mockResolvedValue({ data: {}, error: null });
    await requestFor("writer@example.org");
    await screen.findByRole("heading", { name: title });
    expect(screen.queryByText(/check your spam folder/) !== null).toBe(promised);
    expect(screen.queryByText(/Ask the person who runs this Calamo service/) !== null).toBe(
      !promised,
    );
  });

  it("sends the trimmed, lower-cased address with the local reset page", async () => {
    backend.resetPasswordForEmail.mockResolvedValue({ data: {}, error: null });
    await requestFor("  Writer@Example.ORG ");
    await screen.findByRole("heading", { name: "Check Your Email" });
    expect(backend.resetPasswordForEmail).toHaveBeenCalledWith("writer@example.org", {
      redirectTo: "http://localhost:3000/reset-password",
    });
  });

  it.each([
    ["an unknown address", null],
    ["a refusal", new AuthApiError("Email rate limit exceeded", 429, "over_email_send_rate_limit")],
    [
      "a failure inside the service",
      new AuthRetryableFetchError("Error sending recovery email", 500),
    ],
  ])("tells the same after %s", async (_name, error) => {
    backend.resetPasswordForEmail.mockResolvedValue({ data: {}, error });
    await requestFor("writer@example.org");
    await screen.findByText(
      "If an account exists with that email, we've sent a password reset link.",
    );
    expect(notices.toast).not.toHaveBeenCalled();
  });

  it.each([
    [
      "no answer",
      (f: typeof backend.resetPasswordForEmail) =>
        f.mockResolvedValue({
          data: null,
          error: new AuthRetryableFetchError("Failed to fetch", 0),
        }),
    ],
    [
      "a thrown error",
      (f: typeof backend.resetPasswordForEmail) => f.mockRejectedValue(new Error("boom")),
    ],
  ])("keeps the form and says so after %s", async (_name, answer) => {
    answer(backend.resetPasswordForEmail);
    await requestFor("writer@example.org");
    await vi.waitFor(() => expect(notices.toast).toHaveBeenCalledWith(somethingWrong));
    await screen.findByRole("button", { name: "Send Reset Link" });
    expect(screen.queryByRole("heading", { name: "Check Your Email" })).toBeNull();
  });
});
