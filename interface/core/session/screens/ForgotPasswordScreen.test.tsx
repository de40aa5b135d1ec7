import { AuthApiError, AuthRetryableFetchError } from "@supabase/supabase-js";
import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import ForgotPasswordScreen from "./ForgotPasswordScreen";

const backend = vi.hoisted(() => ({ resetPasswordForEmail: vi.fn() }));
const notices = vi.hoisted(() => ({ toast: vi.fn() }));

vi.mock("@/core/backend", () => ({
  getBackendClient: () => ({ auth: { resetPasswordForEmail: backend.resetPasswordForEmail } }),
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

describe("forgot-password screen", () => {
  beforeEach(() => {
    backend.resetPasswordForEmail.mockReset();
    notices.toast.mockReset();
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
