// Which kind of service answers: the auth settings tell whether mail is delivered or kept in the
// outbox, whether sign-up needs the human check, and whether this is the desktop program's own
// service. On the desktop kind an account is made on this computer without the check and without
// an e-mailed confirmation, whatever the settings file says; a hosted service keeps both.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

const servers = [];
async function start(options) {
  const server = await startServer(options);
  servers.push(server);
  return server;
}
after(async () => {
  await Promise.all(servers.map((s) => s.stop()));
});

async function kind(server) {
  const res = await fetch(`${server.url}/auth/v1/settings`, {
    headers: { apikey: server.publishableKey },
  });
  assert.equal(res.status, 200);
  return (await res.json()).calamo;
}

const email = (prefix) => `${prefix}-${Math.random().toString(36).slice(2, 10)}@example.com`;
const password = 'correct horse battery';

describe('the kind answer', () => {
  const cases = [
    {
      name: 'hosted, no mail server',
      options: {},
      want: { desktop: false, mail: 'outbox', human_check: true, support_email: null },
    },
    {
      name: 'hosted with SMTP and a support address',
      options: {
        env: { CALAMO_SMTP_URL: 'smtp://127.0.0.1:1', CALAMO_SUPPORT_EMAIL: 'help@example.com' },
      },
      want: { desktop: false, mail: 'smtp', human_check: true, support_email: 'help@example.com' },
    },
    {
      name: 'hosted with the check turned off by its operator',
      options: { env: { CALAMO_CAPTCHA_ENABLED: 'false' } },
      want: { desktop: false, mail: 'outbox', human_check: false, support_email: null },
    },
    {
      name: 'desktop, even when its settings ask for the check and confirmation',
      options: {
        args: ['--desktop'],
        env: { CALAMO_CAPTCHA_ENABLED: 'true', CALAMO_MAILER_AUTOCONFIRM: 'false' },
      },
      want: { desktop: true, mail: 'outbox', human_check: false, support_email: null },
    },
  ];
  for (const { name, options, want } of cases) {
    test(name, async () => {
      const server = await start(options);
      assert.deepEqual(await kind(server), want);
    });
  }

  test('needs the publishable key like the rest of /auth/v1', async () => {
    const server = await start();
    const res = await fetch(`${server.url}/auth/v1/settings`);
    assert.equal(res.status, 401);
  });

  test('a support address that could add mail headers keeps the service from starting', async () => {
    await assert.rejects(
      startServer({ env: { CALAMO_SUPPORT_EMAIL: 'help@example.com?bcc=all@example.com' } }),
      /support_email/,
    );
  });
});

describe('sign-up by kind', () => {
  test('hosted: no token is refused, a solved challenge makes the account', async () => {
    const server = await start();
    const client = server.anon();
    const refused = await client.auth.signUp({ email: email('nocheck'), password });
    assert.ok(refused.error, 'a sign-up without the check must fail');
    assert.equal(refused.data.user, null);
    const captchaToken = await server.captchaToken();
    const made = await client.auth.signUp({
      email: email('checked'),
      password,
      options: { captchaToken },
    });
    assert.equal(made.error, null);
    assert.ok(made.data.user?.id);
  });

  test('hosted with confirmation: no session until the mailed link is followed', async () => {
    const server = await start({ env: { CALAMO_MAILER_AUTOCONFIRM: 'false' } });
    const address = email('confirm');
    const captchaToken = await server.captchaToken();
    const made = await server.anon().auth.signUp({ email: address, password, options: { captchaToken } });
    assert.equal(made.error, null);
    assert.equal(made.data.session, null);
    assert.ok(server.outbox().some((mail) => mail.includes(address) && mail.includes('Confirm your signup')));
  });

  test('desktop: an account is made and signed in at once, with no check and no mail', async () => {
    const server = await start({
      args: ['--desktop'],
      env: { CALAMO_CAPTCHA_ENABLED: 'true', CALAMO_MAILER_AUTOCONFIRM: 'false' },
    });
    const address = email('local');
    const client = server.anon();
    const made = await client.auth.signUp({ email: address, password });
    assert.equal(made.error, null);
    assert.ok(made.data.session?.access_token, 'the sign-up answers a session');
    assert.deepEqual(server.outbox(), []);
    // The challenge function has nothing to hand out, and the pre-check passes without a token.
    const challenge = await fetch(`${server.url}/functions/v1/captcha-challenge`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"action":"signup"}',
    });
    assert.equal(challenge.ok, false);
    const again = await server.anon().auth.signInWithPassword({ email: address, password });
    assert.equal(again.error, null);
  });
});
