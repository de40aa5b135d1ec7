// Attacks on sign-in as tables of cases, each a request and the answer expected: guessing
// e-mailed codes, redirects that would send a link's tokens to another host, banned users
// asking for sessions, and client addresses forged in X-Forwarded-For.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import { linkFrom, startServer } from './server.mjs';

const site = 'https://site.example';

// Hosted settings: confirmation mails, a site URL and one more allowed redirect URL, and a
// proxy on the loopback address whose X-Forwarded-For is believed.
let server;
// The defaults: no proxy is trusted, so X-Forwarded-For is anybody's word.
let plain;
before(async () => {
  server = await startServer({
    env: {
      CALAMO_MAILER_AUTOCONFIRM: 'false',
      CALAMO_VERIFY_RATE_LIMIT: '8',
      CALAMO_SITE_URL: site,
      CALAMO_ADDITIONAL_REDIRECT_URLS: 'https://app.example/auth/',
      CALAMO_TRUSTED_PROXIES: '127.0.0.1',
    },
  });
  plain = await startServer({ env: { CALAMO_VERIFY_RATE_LIMIT: '3' } });
});
after(async () => {
  await server?.stop();
  await plain?.stop();
});

// A client address of its own for each case, so the cases' per-client counts stay apart.
let addresses = 0;
const nextAddress = () => `203.0.113.${++addresses}`;

// A supabase-js client whose requests arrive from `address` through the trusted proxy.
function clientFrom(srv, address) {
  return createClient(srv.url, srv.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    global: { headers: { 'X-Forwarded-For': address } },
  });
}

// The last mail sent to `email`.
function mailTo(srv, email) {
  const mail = srv.outbox().filter((m) => m.includes(`To: ${email}\r\n`)).at(-1);
  assert.ok(mail, `a mail to ${email}`);
  return mail;
}
const codeIn = (mail) => /enter this code: (\d{6})/.exec(mail)[1];
// A 6-digit code that is not `code`.
const wrongCode = (code, k) => String((Number(code) + k) % 1000000).padStart(6, '0');

// A confirmed user made by the administrator; answers { id, email, password }.
async function confirmedUser(srv, prefix) {
  const email = `${prefix}-${Math.random().toString(36).slice(2, 10)}@example.com`;
  const password = 'correct horse battery';
  const { data, error } = await srv
    .admin()
    .auth.admin.createUser({ email, password, email_confirm: true });
  assert.equal(error, null);
  return { id: data.user.id, email, password };
}

async function ban(srv, id, duration = '24h') {
  const { error } = await srv.admin().auth.admin.updateUserById(id, { ban_duration: duration });
  assert.equal(error, null);
}

// Ways to get a code mailed to a new user: answers { email, code, type } for verifyOtp.
const codeSources = {
  async recovery(srv, client) {
    const { email } = await confirmedUser(srv, 'code-recovery');
    assert.equal((await client.auth.resetPasswordForEmail(email)).error, null);
    return { email, code: codeIn(mailTo(srv, email)), type: 'recovery' };
  },
  async magiclink(srv, client) {
    return { ...(await codeSources.recovery(srv, client)), type: 'magiclink' };
  },
  async signup(srv, client) {
    const email = `code-signup-${Math.random().toString(36).slice(2, 10)}@example.com`;
    const captchaToken = await srv.captchaToken();
    const { error } = await client.auth.signUp({ email, password: 'sign up pw', options: { captchaToken } });
    assert.equal(error, null);
    return { email, code: codeIn(mailTo(srv, email)), type: 'signup' };
  },
  async email_change(srv, client) {
    const { email, password } = await confirmedUser(srv, 'code-change');
    assert.equal((await client.auth.signInWithPassword({ email, password })).error, null);
    const next = `changed-${Math.random().toString(36).slice(2, 10)}@example.com`;
    assert.equal((await client.auth.updateUser({ email: next })).error, null);
    return { email: next, code: codeIn(mailTo(srv, next)), type: 'email_change' };
  },
};

describe('guessing e-mailed codes', () => {
  // Each case: the code's kind, the wrong codes tried first, and the answer to the right code.
  const cases = [
    { kind: 'recovery', wrong: 5, right: { status: 403, code: 'otp_expired' } },
    { kind: 'magiclink', wrong: 5, right: { status: 403, code: 'otp_expired' } },
    { kind: 'signup', wrong: 5, right: { status: 403, code: 'otp_expired' } },
    { kind: 'email_change', wrong: 5, right: { status: 403, code: 'otp_expired' } },
    { kind: 'recovery', wrong: 4, right: { status: 200 } },
    { kind: 'signup', wrong: 4, right: { status: 200 } },
  ];
  for (const c of cases) {
    test(`${c.kind} code after ${c.wrong} wrong tries answers ${c.right.status}`, async () => {
      const client = clientFrom(server, nextAddress());
      const { email, code, type } = await codeSources[c.kind](server, client);
      for (let k = 1; k <= c.wrong; k++) {
        const { error } = await client.auth.verifyOtp({ email, token: wrongCode(code, k), type });
        assert.equal(error?.status, 403, `wrong try ${k}`);
        assert.equal(error.code, 'otp_expired');
      }
      const { data, error } = await client.auth.verifyOtp({ email, token: code, type });
      if (c.right.status === 200) {
        assert.equal(error, null);
        assert.ok(data.session?.access_token);
      } else {
        assert.equal(error?.status, c.right.status);
        assert.equal(error.code, c.right.code);
        assert.equal(data.session, null);
      }
    });
  }

  test('tries on one address from many clients meet the address limit (429)', async () => {
    const { email, code } = await codeSources.recovery(server, clientFrom(server, nextAddress()));
    const answers = [];
    for (let k = 1; k <= 9; k++) {
      const { error } = await clientFrom(server, nextAddress()).auth.verifyOtp({
        email, token: wrongCode(code, k), type: 'recovery',
      });
      answers.push(error?.status);
    }
    // 8 per address and window: the code dies after 5, the address is refused after 8.
    assert.deepEqual(answers, [403, 403, 403, 403, 403, 403, 403, 403, 429]);
    const last = await clientFrom(server, nextAddress()).auth.verifyOtp({ email, token: code, type: 'recovery' });
    assert.equal(last.error.code, 'over_request_rate_limit');
  });

  test('tries from one client on many addresses and links meet the client limit (429)', async () => {
    const address = nextAddress();
    const client = clientFrom(server, address);
    // 80 per client and window (ten times the address limit), codes and links alike.
    for (let k = 0; k < 80; k++) {
      if (k % 2 === 0) {
        const { error } = await client.auth.verifyOtp({
          email: `nobody-${k}@example.com`, token: '123456', type: 'recovery',
        });
        assert.equal(error?.status, 403, `try ${k}`);
      } else {
        const res = await fetch(`${server.url}/auth/v1/verify?token=guess${k}&type=recovery`, {
          redirect: 'manual', headers: { 'X-Forwarded-For': address },
        });
        assert.equal(res.status, 303, `try ${k}`);
      }
    }
    const { error } = await client.auth.verifyOtp({ email: 'nobody@example.com', token: '123456', type: 'recovery' });
    assert.equal(error?.status, 429);
    assert.equal(error.code, 'over_request_rate_limit');
    const link = await fetch(`${server.url}/auth/v1/verify?token=guess&type=recovery`, {
      redirect: 'manual', headers: { 'X-Forwarded-For': address },
    });
    assert.equal(link.status, 429);
    // Another client is not held up.
    const other = await clientFrom(server, nextAddress()).auth.verifyOtp({
      email: 'nobody@example.com', token: '123456', type: 'recovery',
    });
    assert.equal(other.error?.status, 403);
  });

  test('password sign-in: one account is limited across client addresses (429)', async () => {
    const { email, password } = await confirmedUser(server, 'spread');
    const answers = [];
    for (let k = 0; k < 9; k++) {
      const { error } = await clientFrom(server, nextAddress()).auth.signInWithPassword({
        email, password: `wrong-${k}`,
      });
      answers.push(error?.status);
    }
    // CALAMO_SIGNIN_RATE_LIMIT is 8 in the protocol tests.
    assert.deepEqual(answers, [400, 400, 400, 400, 400, 400, 400, 400, 429]);
    const right = await clientFrom(server, nextAddress()).auth.signInWithPassword({ email, password });
    assert.equal(right.error?.code, 'over_request_rate_limit');
  });
});

describe('redirects of e-mailed links', () => {
  // Each case: redirect_to, and where the link leads (the site when it is not allowed).
  const cases = [
    { to: `${site}/reset-password`, leads: `${site}/reset-password` },
    { to: 'https://app.example/auth/callback', leads: 'https://app.example/auth/callback' },
    { to: 'http://localhost:8080/reset-password', leads: 'http://localhost:8080/reset-password' },
    { to: 'calamo-app://localhost/reset-password', leads: 'calamo-app://localhost/reset-password' },
    { to: 'http://site.example@evil.example/', leads: site },
    { to: 'https://site.example@evil.example/', leads: site },
    { to: 'https://site.example.evil.example/', leads: site },
    { to: 'https://site.example:443@evil.example/', leads: site },
    { to: 'https://site.example\\@evil.example/', leads: site },
    { to: 'https://evil.example\\site.example/', leads: site },
    { to: 'https:\\\\evil.example/', leads: site },
    { to: '//evil.example/', leads: site },
    { to: 'http://localhost@evil.example/', leads: site },
    { to: 'https://app.example/authority', leads: site },
    { to: 'https://app.example/auth/../admin', leads: site },
    { to: 'http://app.example/auth/x', leads: site },
    { to: 'javascript://localhost/%0aalert(1)', leads: site },
    { to: `http://localhost/${'a'.repeat(40000)}`, leads: site },
  ];
  test('a table of redirect_to values on the verify link', async () => {
    for (const c of cases) {
      const res = await fetch(
        `${server.url}/auth/v1/verify?token=nothing&type=recovery&redirect_to=${encodeURIComponent(c.to)}`,
        { redirect: 'manual', headers: { 'X-Forwarded-For': nextAddress() } },
      );
      assert.equal(res.status, 303, c.to.slice(0, 80));
      const location = res.headers.get('location');
      assert.equal(location.slice(0, location.indexOf('#')), c.leads, c.to.slice(0, 80));
      assert.match(location.slice(location.indexOf('#')), /error_code=otp_expired/);
    }
  });

  test('the tokens of a genuine reset mail never go to a look-alike host', async () => {
    const client = clientFrom(server, nextAddress());
    const { email } = await confirmedUser(server, 'redirect');
    await client.auth.resetPasswordForEmail(email, { redirectTo: 'http://site.example@evil.example/' });
    const res = await fetch(linkFrom(mailTo(server, email)), {
      redirect: 'manual', headers: { 'X-Forwarded-For': nextAddress() },
    });
    const location = new URL(res.headers.get('location'));
    assert.equal(location.origin, site);
    assert.equal(location.username, '');
    assert.ok(new URLSearchParams(location.hash.slice(1)).get('access_token'));
  });

  test('a 40,000-character redirect on the open verify link; the server answers after it', async () => {
    const long = `http://localhost/${'x'.repeat(40000)}`;
    const res = await fetch(`${server.url}/auth/v1/verify?type=recovery&token=t&redirect_to=${long}`, {
      redirect: 'manual', headers: { 'X-Forwarded-For': nextAddress() },
    });
    assert.equal(res.status, 303);
    assert.ok(res.headers.get('location').startsWith(`${site}#`));
    const health = await fetch(`${server.url}/auth/v1/health`, {
      headers: { apikey: server.publishableKey },
    });
    assert.equal(health.status, 200);
  });
});

describe('banned users', () => {
  // Each case: how the user asks for a session once banned, and the error it gets.
  const cases = [
    {
      grant: 'password',
      async run(client, u) {
        return client.auth.signInWithPassword({ email: u.email, password: u.password });
      },
      expect: { status: 400, code: 'user_banned' },
    },
    {
      grant: 'refresh token',
      async setup(client, u) {
        const { data } = await client.auth.signInWithPassword({ email: u.email, password: u.password });
        u.refresh = data.session.refresh_token;
      },
      async run(client, u) {
        return client.auth.refreshSession({ refresh_token: u.refresh });
      },
      // The ban ended the user's sessions.
      expect: { status: 400, code: 'refresh_token_not_found' },
    },
    {
      grant: 'recovery code',
      async run(client, u) {
        await client.auth.resetPasswordForEmail(u.email);
        return client.auth.verifyOtp({ email: u.email, token: codeIn(mailTo(server, u.email)), type: 'recovery' });
      },
      expect: { status: 403, code: 'user_banned' },
    },
    {
      grant: 'magic link code',
      async run(client, u) {
        await client.auth.resetPasswordForEmail(u.email);
        return client.auth.verifyOtp({ email: u.email, token: codeIn(mailTo(server, u.email)), type: 'magiclink' });
      },
      expect: { status: 403, code: 'user_banned' },
    },
    {
      grant: 'recovery link',
      async run(client, u, address) {
        await client.auth.resetPasswordForEmail(u.email);
        return followLink(mailTo(server, u.email), address);
      },
      expect: { status: 303, code: 'user_banned' },
    },
    {
      grant: 'sign-up confirmation code',
      signup: true,
      async run(client, u) {
        return client.auth.verifyOtp({ email: u.email, token: u.code, type: 'signup' });
      },
      expect: { status: 403, code: 'user_banned' },
    },
    {
      grant: 'sign-up confirmation link',
      signup: true,
      async run(client, u, address) {
        return followLink(u.mail, address);
      },
      expect: { status: 303, code: 'user_banned' },
    },
    {
      grant: 'e-mail change code',
      async setup(client, u) {
        await client.auth.signInWithPassword({ email: u.email, password: u.password });
        u.next = `banned-next-${Math.random().toString(36).slice(2, 10)}@example.com`;
        assert.equal((await client.auth.updateUser({ email: u.next })).error, null);
      },
      async run(client, u) {
        return client.auth.verifyOtp({ email: u.next, token: codeIn(mailTo(server, u.next)), type: 'email_change' });
      },
      expect: { status: 403, code: 'user_banned' },
    },
  ];

  // A verify link answered as a grant: the error in the redirect's fragment, no session.
  async function followLink(mail, address) {
    const res = await fetch(linkFrom(mail), { redirect: 'manual', headers: { 'X-Forwarded-For': address } });
    const fragment = new URLSearchParams(new URL(res.headers.get('location')).hash.slice(1));
    return {
      data: { session: fragment.get('access_token') ? {} : null },
      error: { status: res.status, code: fragment.get('error_code') },
    };
  }

  for (const c of cases) {
    test(`${c.grant}: no session`, async () => {
      const address = nextAddress();
      const client = clientFrom(server, address);
      let u;
      if (c.signup) {
        const { email, code } = await codeSources.signup(server, client);
        const { data } = await server.admin().auth.admin.listUsers({ page: 1, perPage: 1000 });
        u = { id: data.users.find((x) => x.email === email).id, email, code, mail: mailTo(server, email) };
      } else {
        u = await confirmedUser(server, 'banned');
      }
      await c.setup?.(client, u);
      await ban(server, u.id);
      const { data, error } = await c.run(client, u, address);
      assert.equal(data.session, null);
      assert.equal(error?.status, c.expect.status);
      assert.equal(error.code, c.expect.code);
    });
  }

  test('lifting the ban gives sessions again', async () => {
    const client = clientFrom(server, nextAddress());
    const u = await confirmedUser(server, 'unbanned');
    await ban(server, u.id);
    assert.equal((await client.auth.signInWithPassword(u)).error?.code, 'user_banned');
    await ban(server, u.id, 'none');
    const { data, error } = await client.auth.signInWithPassword(u);
    assert.equal(error, null);
    assert.ok(data.session.access_token);
  });
});

describe('client addresses', () => {
  // Verify attempts with a fresh e-mail address each, so only the per-client limit can refuse.
  async function attempts(srv, n, forwardedFor) {
    const answers = [];
    for (let k = 0; k < n; k++) {
      const { error } = await clientFrom(srv, forwardedFor(k)).auth.verifyOtp({
        email: `client-${k}-${Math.random().toString(36).slice(2, 8)}@example.com`,
        token: '123456',
        type: 'recovery',
      });
      answers.push(error?.status);
    }
    return answers;
  }

  test('without trusted proxies a forged X-Forwarded-For changes nothing', async () => {
    // 30 per client (ten times CALAMO_VERIFY_RATE_LIMIT 3), all from the loopback peer.
    const answers = await attempts(plain, 31, (k) => `198.51.100.${k + 1}`);
    assert.deepEqual(answers.slice(0, 30), Array(30).fill(403));
    assert.equal(answers[30], 429);
  });

  test('behind a trusted proxy each client named by it has its own count', async () => {
    const spread = await attempts(server, 81, (k) => `192.0.2.${k + 1}`);
    assert.ok(spread.every((s) => s === 403), String(spread));
    const office = nextAddress();
    const one = await attempts(server, 81, () => office);
    assert.deepEqual(one.slice(0, 80), Array(80).fill(403));
    assert.equal(one[80], 429);
  });

  test('one account over its limit does not lock out others behind the same address', async () => {
    const office = nextAddress();
    const client = clientFrom(server, office);
    const locked = await confirmedUser(server, 'office-a');
    for (let k = 0; k < 9; k++) {
      await client.auth.signInWithPassword({ email: locked.email, password: `wrong-${k}` });
    }
    assert.equal((await client.auth.signInWithPassword(locked)).error?.code, 'over_request_rate_limit');
    const colleague = await confirmedUser(server, 'office-b');
    const { error } = await client.auth.signInWithPassword(colleague);
    assert.equal(error, null);
  });
});
