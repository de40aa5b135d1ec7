// Onboarding answers, the feedback survey, help-desk tickets and the feedback fallback, through
// supabase-js and the raw endpoints the interface posts to.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

async function admin() {
  const who = await server.user('admin');
  const { error } = await server.admin().from('user_roles').insert({ user_id: who.user.id, role: 'admin' });
  assert.equal(error, null);
  return who;
}

const SLUG = 'august-2026-feedback';
const response = (extra = {}) => ({
  email: null,
  user_id: null,
  nps_score: 8,
  mobile_app_interest: 'Devices: Desktop / Laptop',
  favorite_features: ['series'],
  wanted_features: ['epub-export', 'nanowrimo:yes'],
  biggest_challenge: null,
  additional_feedback: '[NaNoWriMo 2026 Plan: yes]',
  survey_slug: SLUG,
  source: 'email',
  ...extra,
});

test('onboarding: the user completes their own record with the answers', async () => {
  const { client, user } = await server.user('onboard');
  const { error } = await client
    .from('user_onboarding')
    .update({
      writing_goal: 'finish_wip',
      genre: 'Sci-Fi',
      stage: 'revising',
      support_needs: ['editing', 'organization'],
      onboarding_complete: true,
      completed_at: '2026-12-14T10:00:00.000Z',
    })
    .eq('user_id', user.id);
  assert.equal(error, null);
  const { data } = await client.from('user_onboarding').select('*').eq('user_id', user.id).single();
  assert.equal(data.onboarding_complete, true);
  assert.deepEqual(data.support_needs, ['editing', 'organization']);
  assert.equal(data.genre, 'Sci-Fi');
});

test('survey responses: anyone may answer; only the author and administrators read them', async () => {
  const anon = server.anon();
  assert.equal((await anon.from('survey_responses').insert(response({ email: 'guest@example.org' }))).error, null);

  const author = await server.user('author');
  const other = await server.user('other');
  // Nobody answers in another user's name, and scores stay within 0 to 10.
  for (const [client, row] of [
    [anon, response({ user_id: author.user.id })],
    [other.client, response({ user_id: author.user.id })],
    [author.client, response({ user_id: author.user.id, nps_score: 11 })],
  ]) {
    const { error } = await client.from('survey_responses').insert(row);
    assert.equal(error?.code, '42501');
  }
  const mine = response({ user_id: author.user.id, email: author.email });
  assert.equal((await author.client.from('survey_responses').insert(mine)).error, null);

  const read = async (client) => (await client.from('survey_responses').select('user_id, email')).data;
  assert.deepEqual(await read(author.client), [{ user_id: author.user.id, email: author.email }]);
  assert.deepEqual(await read(other.client), []);
  assert.deepEqual(await read(anon), []);
  const boss = await admin();
  const all = await read(boss.client);
  assert.equal(all.length, 2);
});

test('survey dismissals: insert-or-replace, one row per user and survey', async () => {
  const { client, user, email } = await server.user('dismiss');
  for (let i = 0; i < 2; i++) {
    const { error } = await client
      .from('survey_dismissals')
      .upsert({ user_id: user.id, email, survey_slug: SLUG, created_at: new Date().toISOString() }, {
        onConflict: 'user_id,survey_slug',
      });
    assert.equal(error, null);
  }
  const { data } = await client.from('survey_dismissals').select('survey_slug');
  assert.deepEqual(data, [{ survey_slug: SLUG }]);
  const stranger = await server.user('stranger');
  assert.deepEqual((await stranger.client.from('survey_dismissals').select('*')).data, []);
  const { error } = await stranger.client
    .from('survey_dismissals')
    .insert({ user_id: user.id, survey_slug: 'x' });
  assert.equal(error?.code, '42501');
});

function postTicket(body, headers = {}) {
  return fetch(`${server.url}/api/ticket`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
}

const ticket = (extra = {}) => ({
  title: 'Crash on save',
  description: 'It crashed.\n\n---\n### diagnostics',
  product: 'calamo',
  category: 'bug',
  priority: 2,
  notifyUser: true,
  notify_user: true,
  sendConfirmation: true,
  user: { email: 'ada@example.org', name: 'Ada', id: 'anonymous' },
  route: '/app/books',
  ...extra,
});

test('help desk: a signed-in user files a ticket that only administrators can read', async () => {
  const author = await server.user('ticket');
  const headers = { apikey: server.publishableKey, Authorization: `Bearer ${author.session.access_token}` };

  assert.equal((await postTicket(ticket())).status, 401, 'no apikey');
  assert.equal(
    (await postTicket(ticket(), { apikey: server.publishableKey, Authorization: 'Bearer forged' })).status,
    401,
  );
  for (const bad of [ticket({ description: '  ' }), ticket({ category: 'spam' }), ticket({ title: 'x'.repeat(301) })]) {
    const res = await postTicket(bad, headers);
    assert.equal(res.status, 400);
    assert.equal(typeof (await res.json()).error, 'string');
  }

  const res = await postTicket(ticket({ user: { email: author.email, name: 'Ada', id: author.user.id } }), headers);
  assert.equal(res.status, 200);
  const body = await res.json();
  assert.equal(body.success, true);
  assert.match(body.ticket.identifier, /^SUP-\d+$/);
  assert.equal(body.ticket.status, 'open');

  assert.deepEqual((await author.client.from('support_tickets').select('*')).data, []);
  const boss = await admin();
  const { data } = await boss.client
    .from('support_tickets')
    .select('identifier, status, category, priority, submitted_by, user_email')
    .eq('identifier', body.ticket.identifier)
    .single();
  assert.deepEqual(data, {
    identifier: body.ticket.identifier,
    status: 'open',
    category: 'bug',
    priority: 2,
    submitted_by: author.user.id,
    user_email: author.email,
  });
  // Administrators triage: the status moves on.
  const { error } = await boss.client
    .from('support_tickets')
    .update({ status: 'in_progress' })
    .eq('identifier', body.ticket.identifier);
  assert.equal(error, null);
});

test('help desk: anonymous tickets are accepted at a bounded rate', async () => {
  const headers = { apikey: server.publishableKey };
  const identifiers = new Set();
  for (let i = 0; i < 5; i++) {
    const res = await postTicket(ticket({ category: 'general' }), headers);
    assert.equal(res.status, 200);
    identifiers.add((await res.json()).ticket.identifier);
  }
  assert.equal(identifiers.size, 5);
  const refused = await postTicket(ticket(), headers);
  assert.equal(refused.status, 429);
  assert.ok(refused.headers.get('retry-after'));
  // A signed-in user from the same address is counted separately.
  const author = await server.user('after-limit');
  const res = await postTicket(ticket(), {
    apikey: server.publishableKey,
    Authorization: `Bearer ${author.session.access_token}`,
  });
  assert.equal(res.status, 200);
});

test('send-feedback: a signed-in user keeps a feedback record; others cannot read it', async () => {
  const author = await server.user('feedback');
  const message = {
    feedbackType: 'suggestion',
    subject: 'Feature suggestion for Calamo',
    message: 'Please add EPUB.',
    metadata: { url: '/app', userAgent: 'UA', screenSize: '1x1', isNative: false, platform: 'web', appVersion: '1.1.17' },
  };
  const anonymous = await server.anon().functions.invoke('send-feedback', { body: message });
  assert.equal(anonymous.error?.context?.status, 401);

  const bad = await author.client.functions.invoke('send-feedback', { body: { ...message, message: ' ' } });
  assert.equal(bad.error?.context?.status, 400);

  const { data, error } = await author.client.functions.invoke('send-feedback', { body: message });
  assert.equal(error, null);
  assert.equal(data.success, true);

  const rows = (await author.client.from('feedback').select('user_id, feedback_type, subject, message, metadata')).data;
  assert.deepEqual(rows, [
    {
      user_id: author.user.id,
      feedback_type: 'suggestion',
      subject: 'Feature suggestion for Calamo',
      message: 'Please add EPUB.',
      metadata: message.metadata,
    },
  ]);
  const other = await server.user('nosy');
  assert.deepEqual((await other.client.from('feedback').select('*')).data, []);
});
