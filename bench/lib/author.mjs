// What the benchmarks that drive a real calamo-backend share: a free loopback port, and an author
// signed up as the sign-up screen does it (the proof-of-work challenge solved; the backend is
// started with CALAMO_CAPTCHA_MAX_NUMBER low to keep that cheap) with onboarding finished.
import { createHash, randomUUID } from "node:crypto";
import { createServer } from "node:net";

export function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

/**
 * A new author of the backend serving `base`. Answers the session, the localStorage key and
 * value under which the interface keeps it, and `call(path, body, { method, token })`: a request
 * to the backend's API with its key (and the author's token when given) that answers the parsed
 * body and throws on an error status.
 */
export async function signUpAuthor(base, { prefix = "author" } = {}) {
  const address = await (await fetch(`${base}/calamo-config.json`)).json();
  const call = async (path, body, { method = "POST", token } = {}) => {
    const answer = await fetch(`${address.url}${path}`, {
      method,
      headers: {
        apikey: address.publishableKey,
        "Content-Type": "application/json",
        Prefer: "return=representation",
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
    const text = await answer.text();
    return text ? JSON.parse(text) : null;
  };
  const c = await call("/functions/v1/captcha-challenge", { action: "signup" });
  let number = 0;
  while (createHash("sha256").update(c.salt + number).digest("hex") !== c.challenge) {
    if (++number > c.maxnumber) throw new Error("The challenge has no solution");
  }
  const { maxnumber: _unused, ...challenge } = c;
  const captcha = Buffer.from(JSON.stringify({ ...challenge, number, took: 1 })).toString("base64");
  const email = `${prefix}-${randomUUID()}@example.org`;
  const password = `pw-${randomUUID()}`;
  await call("/auth/v1/signup", {
    email,
    password,
    data: { full_name: "Bench Author" },
    gotrue_meta_security: { captcha_token: captcha },
  });
  const session = await call("/auth/v1/token?grant_type=password", { email, password });
  await call(
    `/rest/v1/user_onboarding?user_id=eq.${session.user.id}`,
    { onboarding_complete: true },
    { method: "PATCH", token: session.access_token },
  );
  return {
    session,
    token: session.access_token,
    userId: session.user.id,
    storageKey: `sb-${new URL(address.url).hostname.split(".")[0]}-auth-token`,
    storageValue: JSON.stringify(session),
    call,
  };
}
