import { AuthApiError } from "@supabase/auth-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { signup } from "./signup";

const backend = vi.hoisted(() => ({
  mobile: false,
  signUp: vi.fn(),
  getSession: vi.fn(),
}));
const notices = vi.hoisted(() => ({ toast: vi.fn() }));
const analytics = vi.hoisted(() => ({ identify: vi.fn(), capture: vi.fn() }));

vi.mock("@/core/backend", async () => {
  const { fakeBackend } = await import("@/shared/testing/fakeBackend");
  return {
    functionUrl: (name: string) => `http://127.0.0.1:1/functions/v1/${name}`,
    // Every read answers no row; sign-up and the session are each test's own.
    getBackendClient: () =>
      fakeBackend(
        {},
        { extra: { auth: { signUp: backend.signUp, getSession: backend.getSession } } },
      ).client,
  };
});
vi.mock("@/core/platform", () => ({ isMobileProgram: () => backend.mobile }));
vi.mock("@/core/notices", () => notices);
vi.mock("@/core/telemetry", () => analytics);
vi.mock("@/core/logging", () => ({ logger: { error: vi.fn() } }));

const EMAIL = "writer@example.org";
const input = { email: EMAIL, password: "secret 1", token: "proof" };
const newUser = { id: "u1", email: EMAIL, identities: [{ id: "i1" }] };
const noSleep = async () => {};

function answers(precheck: { status: number; body: unknown }) {
  const fetch = vi.fn(async (url: string, _init?: RequestInit) =>
    url.endsWith("turnstile-siteverify")
      ? new Response(JSON.stringify(precheck.body), { status: precheck.status })
      : new Response("{}", { status: 200 }),
  );
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("sign-up", () => {
  beforeEach(() => {
    backend.mobile = false;
    backend.signUp.mockReset();
    backend.getSession.mockReset().mockResolvedValue({ data: { session: null } });
    notices.toast.mockReset();
    answers({ status: 200, body: { success: true } });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("creates the account and goes on to onboarding", async () => {
    backend.signUp.mockResolvedValue({
      data: { user: newUser, session: { access_token: "t" } },
      error: null,
    });
    const fetch = answers({ status: 200, body: { success: true } });
    const navigate = vi.fn();
    await signup(input, navigate, noSleep);
    const welcome = fetch.mock.calls.find(([url]) => url.endsWith("send-email"));
    expect(JSON.parse(String((welcome?.[1] as RequestInit).body))).toEqual({
      to: EMAIL,
      templateSlug: "welcome",
      variables: { user_name: "there" },
    });
    expect(backend.signUp).toHaveBeenCalledWith(
      expect.objectContaining({ email: EMAIL, password: "secret 1" }),
    );
    expect(analytics.capture).toHaveBeenCalledWith("account_created", { signup_method: "email" });
    expect(notices.toast).toHaveBeenCalledWith({ title: "Account created!" });
    expect(navigate).toHaveBeenCalledWith("/onboarding", { replace: true });
  });

  it("waits for the session with growing pauses, at most ten times", async () => {
    backend.signUp.mockResolvedValue({ data: { user: newUser, session: null }, error: null });
    const sleep = vi.fn(async (_ms: number) => {});
    const navigate = vi.fn();
    expect(await signup(input, navigate, sleep)).toBe("confirm");
    expect(sleep.mock.calls.map(([ms]) => ms)).toEqual([
      300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000,
    ]);
    // Onboarding would only bounce an unconfirmed account back to sign-in.
    expect(navigate).not.toHaveBeenCalled();
  });

  it.each([
    ["an empty identity list", { data: { user: { ...newUser, identities: [] } }, error: null }],
    [
      "the service's refusal",
      { data: { user: null }, error: new AuthApiError("User already registered", 422, "") },
    ],
  ])("sends a taken address to sign-in with the address, after %s", async (_name, answer) => {
    backend.signUp.mockResolvedValue(answer);
    const navigate = vi.fn();
    await signup(input, navigate, noSleep);
    expect(notices.toast).toHaveBeenCalledWith({
      title: "Account already exists",
      description: "An account with this email already exists. Redirecting to sign in...",
    });
    expect(navigate).toHaveBeenCalledWith("/login", { state: { email: EMAIL } });
  });

  it.each([
    ["no token", { ...input, token: null }, null, null, "Please complete the security check."],
    [
      "a refused check with a reason",
      input,
      { status: 403, body: { error: "Challenge expired" } },
      null,
      "Challenge expired",
    ],
    [
      "a check without success",
      input,
      { status: 200, body: {} },
      null,
      "Security verification failed. Please try again.",
    ],
    [
      "no user",
      input,
      null,
      { data: { user: null }, error: null },
      "User creation failed. Please try again.",
    ],
    [
      "an error without a message",
      input,
      null,
      { data: { user: null }, error: new Error("") },
      "Something went wrong. Please try again.",
    ],
  ])("reports and rethrows %s", async (_name, given, precheck, answer, message) => {
    if (precheck) answers(precheck);
    backend.signUp.mockResolvedValue(answer);
    const navigate = vi.fn();
    await expect(signup(given, navigate, noSleep)).rejects.toBeDefined();
    expect(notices.toast).toHaveBeenCalledWith({
      title: "Error creating account",
      description: message,
      variant: "destructive",
    });
    expect(navigate).not.toHaveBeenCalled();
  });

  it.each([
    ["in the mobile program", true, undefined],
    ["when the backend asks for none (the desktop's own)", false, false],
  ])("skips the security check %s", async (_name, mobile, humanCheck) => {
    backend.mobile = mobile;
    const fetch = answers({ status: 500, body: {} });
    backend.signUp.mockResolvedValue({
      data: { user: newUser, session: { access_token: "t" } },
      error: null,
    });
    const outcome = await signup({ ...input, token: null, humanCheck }, vi.fn(), noSleep);
    expect(outcome).toBe("signed-in");
    expect(fetch.mock.calls.map(([url]) => url)).not.toContainEqual(
      expect.stringContaining("turnstile-siteverify"),
    );
  });
});
