// Human verification of sign-ups, the send-email function, recovery link expiry and the access
// policies of the account tables.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { linkFrom, solveChallenge, startServer } from './server.mjs';

let server;
before(async () => {
  server = await startServer({ env: { CALAMO_SEND_EMAIL_PER_HOUR: '2' } });
});
after(async () => {
  await server?.stop();
});

const fresh = (prefix) => `${prefix}-${Math.random().toString(36).slice(2, 10)}@example.com`;

function siteverify(token, action = 'signup') {
  return fetch(`${server.url}/functions/v1/turnstile-siteverify`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ token, action }),
  });
}

function forge(token, change) {
  const payload = JSON.parse(Buffer.from(token, 'base64').toString('utf8'));
  return Buffer.from(JSON.stringify({ ...payload, ...change })).toString('base64');
}

describe('human verification on sign-up', () => {
  test('the auth service refuses a sign-up without a good solution', async () => {
    const anon = server.anon();
    const token = await server.captchaToken();
    const other = await solveChallenge(server.url, 'contact');
    const cases = [
      ['no token', undefined],
      ['garbage', 'not base64 json'],
      ['wrong number', forge(token, { number: 1_000_000 })],
      ['forged signature', forge(token, { signature: '00'.repeat(32) })],
      ['another action', other],
    ];
    for (const [name, captchaToken] of cases) {
      const { data, error } = await anon.auth.signUp({
        email: fresh('nocheck'),
        password: 'long enough',
        options: { captchaToken },
      });
      assert.equal(error?.code, 'captcha_failed', name);
      assert.equal(error?.status, 400, name);
      assert.equal(data.user, null, name);
    }
  });

  test('the pre-check does not use the token up; the sign-up does', async () => {
    const token = await server.captchaToken();
    for (let i = 0; i < 2; i++) {
      const res = await siteverify(token);
      assert.equal(res.status, 200);
      assert.deepEqual(await res.json(), { success: true });
    }
    const wrongAction = await siteverify(token, 'contact');
    assert.equal(wrongAction.status, 400);
    assert.equal((await wrongAction.json()).success, undefined);

    const first = await server.anon().auth.signUp({
      email: fresh('once'),
      password: 'long enough',
      options: { captchaToken: token },
    });
    assert.equal(first.error, null);
    assert.ok(first.data.session);
    const replay = await server.anon().auth.signUp({
      email: fresh('twice'),
      password: 'long enough',
      options: { captchaToken: token },
    });
    assert.equal(replay.error?.code, 'captcha_failed');
    const after = await siteverify(token);
    assert.equal(after.status, 400);
    assert.match((await after.json()).error, /Security verification failed/);
  });

  test('a taken address also uses the token up and answers no identities', async () => {
    const { email } = await server.user('taken');
    const token = await server.captchaToken();
    const { data, error } = await server.anon().auth.signUp({
      email,
      password: 'another password',
      options: { captchaToken: token },
    });
    assert.equal(error, null);
    assert.deepEqual(data.user.identities, []);
    assert.equal(data.session, null);
    assert.equal((await siteverify(token)).status, 400);
  });
});

function sendEmail(session, body) {
  return fetch(`${server.url}/functions/v1/send-email`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      apikey: server.publishableKey,
      ...(session ? { Authorization: `Bearer ${session.access_token}` } : {}),
    },
    body: JSON.stringify(body),
  });
}

describe('send-email', () => {
  test('sends only known templates, only to the caller, at a bounded rate', async () => {
    const { session, email } = await server.user('welcome');
    const welcome = { to: email, templateSlug: 'welcome', variables: { user_name: 'Ada\r\nBcc: x' } };
    const before = server.outbox().length;

    assert.equal((await sendEmail(null, welcome)).status, 401);
    const unknown = await sendEmail(session, { ...welcome, templateSlug: 'newsletter' });
    assert.equal(unknown.status, 400);
    const elsewhere = await sendEmail(session, { ...welcome, to: 'victim@example.com' });
    assert.equal(elsewhere.status, 403);
    assert.equal(server.outbox().length, before, 'refusals send nothing');

    const ok = await sendEmail(session, { ...welcome, to: email.toUpperCase() });
    assert.equal(ok.status, 200);
    const mail = server.outbox().at(-1);
    assert.match(mail, /Subject: Welcome to Calamo/);
    assert.match(mail, new RegExp(`To: .*${email}`));
    assert.match(mail, /Hi AdaBcc: x,/, 'the name stays on one line');
    assert.doesNotMatch(mail, /^Bcc:/m);

    assert.equal((await sendEmail(session, welcome)).status, 200);
    const limited = await sendEmail(session, welcome);
    assert.equal(limited.status, 429);
    assert.equal(server.outbox().length, before + 2);
  });
});

describe('account tables', () => {
  test('users read and change only their own rows and never grant themselves a role', async () => {
    const a = await server.user('owner');
    const b = await server.user('other');

    const others = await a.client.from('profiles').select('id').eq('id', b.user.id);
    assert.deepEqual(others.data, []);
    const renamed = await a.client
      .from('profiles')
      .update({ pen_name: 'Not Yours' })
      .eq('id', b.user.id)
      .select();
    assert.deepEqual(renamed.data, []);
    const mine = await a.client
      .from('profiles')
      .update({ pen_name: 'A. Writer' })
      .eq('id', a.user.id)
      .select('pen_name')
      .single();
    assert.deepEqual(mine.data, { pen_name: 'A. Writer' });

    const finished = await a.client
      .from('user_onboarding')
      .update({ onboarding_complete: true })
      .eq('user_id', b.user.id)
      .select();
    assert.deepEqual(finished.data, []);

    const grant = await a.client.from('user_roles').insert({ user_id: a.user.id, role: 'admin' });
    assert.equal(grant.error?.code, '42501');
    const admin = server.admin();
    assert.equal((await admin.from('user_roles').insert({ user_id: b.user.id, role: 'admin' })).error, null);
    const seen = await a.client.from('user_roles').select('role').eq('role', 'admin');
    assert.deepEqual(seen.data, [], "another user's role is invisible");
    const own = await b.client.from('user_roles').select('role').eq('user_id', b.user.id);
    assert.deepEqual(own.data, [{ role: 'admin' }]);
    const promote = await b.client
      .from('user_roles')
      .update({ user_id: a.user.id })
      .eq('user_id', b.user.id)
      .select();
    assert.deepEqual(promote.data, []);
  });

  test('e-mail flow settings are readable by everybody and written only by the service', async () => {
    const admin = server.admin();
    const made = await admin.from('email_flow_settings').insert({ email_type: 'welcome', enabled: false });
    assert.equal(made.error, null);
    const read = await server
      .anon()
      .from('email_flow_settings')
      .select('enabled')
      .eq('email_type', 'welcome')
      .maybeSingle();
    assert.deepEqual(read.data, { enabled: false });
    const { client } = await server.user('flows');
    const write = await client.from('email_flow_settings').insert({ email_type: 'digest' });
    assert.equal(write.error?.code, '42501');
  });
});

test('a recovery link expires after its lifetime', async () => {
  const short = await startServer({ env: { CALAMO_OTP_EXPIRY: '1' } });
  try {
    const { email } = await short.user('expiry');
    await short.anon().auth.resetPasswordForEmail(email, {
      redirectTo: 'http://localhost:8080/reset-password',
    });
    const link = linkFrom(short.outbox().at(-1));
    await new Promise((r) => setTimeout(r, 2100));
    const res = await fetch(link, { redirect: 'manual' });
    const location = new URL(res.headers.get('location'));
    assert.equal(location.pathname, '/reset-password');
    assert.equal(new URLSearchParams(location.hash.slice(1)).get('error_code'), 'otp_expired');
  } finally {
    await short.stop();
  }
});
