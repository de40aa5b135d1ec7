// With e-mail confirmation on (hosted use): sign-up mails a link and gives no session.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { linkFrom, startServer } from './server.mjs';

let server;
before(async () => {
  server = await startServer({ env: { CALAMO_MAILER_AUTOCONFIRM: 'false' } });
});
after(async () => {
  await server?.stop();
});

test('sign-up needs the confirmation link before sign-in', async () => {
  const anon = server.anon();
  const email = 'confirm-me@example.com';
  const password = 'confirm password';
  const signup = await anon.auth.signUp({
    email,
    password,
    options: { emailRedirectTo: 'http://127.0.0.1:8080/', captchaToken: await server.captchaToken() },
  });
  assert.equal(signup.error, null);
  assert.equal(signup.data.session, null);
  assert.equal(signup.data.user.email, email);

  const early = await anon.auth.signInWithPassword({ email, password });
  assert.equal(early.error.code, 'email_not_confirmed');

  const settings = await fetch(`${server.url}/auth/v1/settings`, {
    headers: { apikey: server.publishableKey },
  }).then((r) => r.json());
  assert.equal(settings.mailer_autoconfirm, false);

  const link = linkFrom(server.outbox().at(-1));
  const res = await fetch(link, { redirect: 'manual' });
  assert.equal(res.status, 303);
  const location = new URL(res.headers.get('location'));
  assert.equal(location.origin, 'http://127.0.0.1:8080');
  assert.equal(new URLSearchParams(location.hash.slice(1)).get('type'), 'signup');

  const ok = await server.anon().auth.signInWithPassword({ email, password });
  assert.equal(ok.error, null);
  assert.ok(ok.data.user.email_confirmed_at);
});
