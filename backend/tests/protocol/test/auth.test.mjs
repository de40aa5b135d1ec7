// Sign-up, sign-in, sessions, recovery and administration through supabase-js's auth client.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { linkFrom, startServer } from './server.mjs';

let server;
before(async () => {
  // Reuse of a rotated refresh token is detected at once, without the grace interval.
  server = await startServer({ env: { CALAMO_REFRESH_REUSE_INTERVAL: '0' } });
});
after(async () => {
  await server?.stop();
});

describe('sign-up', () => {
  test('returns a session at once and creates the profile and onboarding rows', async () => {
    const { client, user, session, email } = await server.user('signup');
    assert.ok(session?.access_token, 'session returned');
    assert.equal(user.email, email);
    assert.equal(user.identities.length, 1);
    const profile = await client.from('profiles').select('id, email').eq('id', user.id).single();
    assert.equal(profile.error, null);
    assert.deepEqual(profile.data, { id: user.id, email });
    const onboarding = await client
      .from('user_onboarding')
      .select('onboarding_complete')
      .eq('user_id', user.id)
      .maybeSingle();
    assert.equal(onboarding.error, null);
    assert.deepEqual(onboarding.data, { onboarding_complete: false });
  });

  test('an address already taken answers a user with no identities and no session', async () => {
    const { email } = await server.user('taken');
    const captchaToken = await server.captchaToken();
    const { data, error } = await server
      .anon()
      .auth.signUp({ email, password: 'another password', options: { captchaToken } });
    assert.equal(error, null);
    assert.equal(data.session, null);
    assert.deepEqual(data.user.identities, []);
  });

  test('rejects weak passwords and malformed addresses', async () => {
    const anon = server.anon();
    const weak = await anon.auth.signUp({ email: 'weak@example.com', password: '123' });
    assert.equal(weak.error.code, 'weak_password');
    assert.equal(weak.error.status, 422);
    const bad = await anon.auth.signUp({ email: 'not an address', password: 'long enough' });
    assert.equal(bad.error.status, 400);
    assert.equal(bad.error.code, 'validation_failed');
  });
});

describe('sign-in and sessions', () => {
  test('password sign-in, wrong password, and the user endpoint', async () => {
    const { email, password, user } = await server.user('signin');
    const client = server.anon();
    const wrong = await client.auth.signInWithPassword({ email, password: 'wrong password' });
    assert.equal(wrong.error.code, 'invalid_credentials');
    assert.equal(wrong.error.message, 'Invalid login credentials');
    const unknown = await client.auth.signInWithPassword({
      email: 'nobody@example.com',
      password: 'whatever1',
    });
    assert.equal(unknown.error.code, 'invalid_credentials');
    const ok = await client.auth.signInWithPassword({ email: email.toUpperCase(), password });
    assert.equal(ok.error, null);
    assert.equal(ok.data.user.id, user.id);
    const me = await client.auth.getUser();
    assert.equal(me.data.user.id, user.id);
  });

  test('too many sign-in attempts answer 429 over_request_rate_limit', async () => {
    const { email } = await server.user('limited');
    const client = server.anon();
    let last;
    for (let i = 0; i < 9; i++) {
      last = await client.auth.signInWithPassword({ email, password: `wrong-${i}` });
    }
    assert.equal(last.error.status, 429);
    assert.equal(last.error.code, 'over_request_rate_limit');
  });

  test('refresh rotates the token; reusing a rotated token ends the session', async () => {
    const { session } = await server.user('refresh');
    const client = server.anon();
    const first = await client.auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(first.error, null);
    assert.notEqual(first.data.session.refresh_token, session.refresh_token);
    assert.ok(first.data.session.access_token);

    const reuse = await server.anon().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(reuse.error.code, 'refresh_token_already_used');
    // The whole session is gone, including the token handed out last.
    const later = await server
      .anon()
      .auth.refreshSession({ refresh_token: first.data.session.refresh_token });
    assert.ok(later.error);
    const missing = await server.anon().auth.refreshSession({ refresh_token: 'not-a-token' });
    assert.equal(missing.error.code, 'refresh_token_not_found');
  });

  test('update user: metadata merge and password change', async () => {
    const { client, email, password } = await server.user('update');
    const meta = await client.auth.updateUser({ data: { pen_name: 'Q. Writer' } });
    assert.equal(meta.error, null);
    assert.equal(meta.data.user.user_metadata.pen_name, 'Q. Writer');
    const same = await client.auth.updateUser({ password });
    assert.equal(same.error.code, 'same_password');
    const changed = await client.auth.updateUser({ password: 'a new password' });
    assert.equal(changed.error, null);
    const old = await server.anon().auth.signInWithPassword({ email, password });
    assert.equal(old.error.code, 'invalid_credentials');
    const fresh = await server.anon().auth.signInWithPassword({ email, password: 'a new password' });
    assert.equal(fresh.error, null);
  });

  test('sign-out ends the session behind the access token', async () => {
    const { client, session } = await server.user('signout');
    const out = await client.auth.signOut();
    assert.equal(out.error, null);
    const after = await server.anon().auth.getUser(session.access_token);
    assert.ok(after.error, 'token of a signed-out session is refused by the user endpoint');
    const refresh = await server.anon().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.ok(refresh.error);
  });
});

describe('password recovery', () => {
  test('the mailed link signs in for a reset; the new password works', async () => {
    const { email } = await server.user('recover');
    const anon = server.anon();
    const before = server.outbox().length;
    const sent = await anon.auth.resetPasswordForEmail(email, {
      redirectTo: 'http://localhost:8080/reset-password',
    });
    assert.equal(sent.error, null);
    const mails = server.outbox();
    assert.equal(mails.length, before + 1);
    const link = linkFrom(mails.at(-1));
    assert.ok(link, 'the mail carries a verify link');
    const res = await fetch(link, { redirect: 'manual' });
    assert.equal(res.status, 303);
    const location = new URL(res.headers.get('location'));
    assert.equal(location.origin + location.pathname, 'http://localhost:8080/reset-password');
    const fragment = new URLSearchParams(location.hash.slice(1));
    assert.equal(fragment.get('type'), 'recovery');
    const client = server.anon();
    const set = await client.auth.setSession({
      access_token: fragment.get('access_token'),
      refresh_token: fragment.get('refresh_token'),
    });
    assert.equal(set.error, null);
    assert.equal((await client.auth.updateUser({ password: 'reset password 1' })).error, null);
    const signin = await server.anon().auth.signInWithPassword({ email, password: 'reset password 1' });
    assert.equal(signin.error, null);
    // The link works once.
    const again = await fetch(link, { redirect: 'manual' });
    assert.match(again.headers.get('location'), /error_code=otp_expired/);
  });

  test('unknown addresses answer alike; foreign redirects fall back to the site', async () => {
    const anon = server.anon();
    const before = server.outbox().length;
    const none = await anon.auth.resetPasswordForEmail('nobody-here@example.com');
    assert.equal(none.error, null);
    assert.equal(server.outbox().length, before);

    const { email } = await server.user('redirect');
    await anon.auth.resetPasswordForEmail(email, { redirectTo: 'https://evil.example/steal' });
    const link = linkFrom(server.outbox().at(-1));
    const res = await fetch(link, { redirect: 'manual' });
    assert.ok(res.headers.get('location').startsWith(server.url), res.headers.get('location'));
  });
});

describe('administration', () => {
  test('the service key manages users; the publishable key may not', async () => {
    const admin = server.admin().auth.admin;
    const email = `admin-made-${Date.now()}@example.com`;
    const created = await admin.createUser({
      email,
      password: 'made by admin',
      email_confirm: true,
      user_metadata: { full_name: 'Made' },
    });
    assert.equal(created.error, null);
    const id = created.data.user.id;
    const got = await admin.getUserById(id);
    assert.equal(got.data.user.email, email);
    const list = await admin.listUsers({ page: 1, perPage: 1000 });
    assert.ok(list.data.users.some((u) => u.id === id));
    const updated = await admin.updateUserById(id, { user_metadata: { pen_name: 'P' } });
    assert.deepEqual(updated.data.user.user_metadata, { full_name: 'Made', pen_name: 'P' });
    const signin = await server.anon().auth.signInWithPassword({ email, password: 'made by admin' });
    assert.equal(signin.error, null);
    const dup = await admin.createUser({ email, password: 'made by admin' });
    assert.equal(dup.error.code, 'email_exists');
    assert.equal((await admin.deleteUser(id)).error, null);
    assert.equal((await admin.getUserById(id)).error.status, 404);

    const refused = await server.anon().auth.admin.listUsers();
    assert.equal(refused.error.status, 403);
    const { client } = await server.user('not-admin');
    const { data } = await client.auth.getSession();
    const asUser = await fetch(`${server.url}/auth/v1/admin/users`, {
      headers: { apikey: server.publishableKey, authorization: `Bearer ${data.session.access_token}` },
    });
    assert.equal(asUser.status, 403);
  });
});
