// Two calamo-backend processes on one PostgreSQL database, as behind a load balancer: what one
// writes the other reads, a refresh token rotated on one is refused on the other, and a total
// kept by a trigger stays right while both take writes at once. Runs in the PostgreSQL pass of
// the protocol suite (SQLite serves one process).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';
import { engine, startServer } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const tallySchema = resolve(here, '../multi-instance-schema.json');

describe('two instances on one PostgreSQL database', { skip: engine !== 'postgres' }, () => {
  let a;
  let b;

  before(async () => {
    const options = { env: { CALAMO_REFRESH_REUSE_INTERVAL: '0' }, args: ['--schema', tallySchema] };
    a = await startServer(options);
    // The same folder: the same keys, and the same database.
    b = await startServer({ ...options, dataDir: a.dataDir });
  });

  after(async () => {
    await b?.stop({ keepData: true });
    await a?.stop();
  });

  // A client of instance `server` signed in with the session of `session`.
  async function clientOn(server, session) {
    const client = createClient(server.url, server.publishableKey, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    });
    const { error } = await client.auth.setSession({
      access_token: session.access_token,
      refresh_token: session.refresh_token,
    });
    assert.equal(error, null);
    return client;
  }

  test('a user and rows written through one are read through the other', async () => {
    const { client, session } = await a.user('multi');
    const { data: written, error } = await client
      .from('notebooks')
      .insert({ title: 'Shared draft', tags: ['a', 'b'], data: { words: 3 } })
      .select()
      .single();
    assert.equal(error, null);
    const other = createClient(b.url, b.publishableKey, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      global: { headers: { Authorization: `Bearer ${session.access_token}` } },
    });
    const { data: read, error: readError } = await other
      .from('notebooks')
      .select('*')
      .eq('id', written.id)
      .single();
    assert.equal(readError, null);
    assert.deepEqual(read, written);
    // The other instance's writes show on the first at once.
    const { error: updateError } = await other
      .from('notebooks')
      .update({ title: 'Renamed on b' })
      .eq('id', written.id);
    assert.equal(updateError, null);
    const { data: again } = await client.from('notebooks').select('title').eq('id', written.id);
    assert.deepEqual(again, [{ title: 'Renamed on b' }]);
  });

  test('a refresh token rotated on one instance is refused when reused on the other', async () => {
    const { session } = await a.user('rotate');
    const first = await a.anon().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(first.error, null);
    const reuse = await b.anon().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(reuse.error?.code, 'refresh_token_already_used');

    // The same token offered to both at once: exactly one rotation wins.
    const { session: fresh } = await b.user('race');
    const results = await Promise.all([
      a.anon().auth.refreshSession({ refresh_token: fresh.refresh_token }),
      b.anon().auth.refreshSession({ refresh_token: fresh.refresh_token }),
    ]);
    assert.equal(results.filter((r) => r.error === null).length, 1);
  });

  test('guesses spread over both instances share one count', async () => {
    const { email, password } = await a.user('guess');
    assert.equal((await a.anon().auth.resetPasswordForEmail(email)).error, null);
    const mail = a.outbox().filter((m) => m.includes(`To: ${email}\r\n`)).at(-1);
    const code = /enter this code: (\d{6})/.exec(mail)[1];
    // Ten wrong codes at once, half through each: the code dies after five in all.
    const wrong = await Promise.all(
      Array.from({ length: 10 }, (_, k) =>
        (k % 2 ? a : b).anon().auth.verifyOtp({
          email,
          token: String((Number(code) + k + 1) % 1000000).padStart(6, '0'),
          type: 'recovery',
        }),
      ),
    );
    for (const { error } of wrong) assert.equal(error?.code, 'otp_expired');
    const right = await b.anon().auth.verifyOtp({ email, token: code, type: 'recovery' });
    assert.equal(right.error?.code, 'otp_expired');
    assert.equal(right.data.session, null);

    // Password sign-in: CALAMO_SIGNIN_RATE_LIMIT (8) per account over both instances.
    const answers = [];
    for (let k = 0; k < 9; k++) {
      const { error } = await (k % 2 ? a : b)
        .anon()
        .auth.signInWithPassword({ email, password: `wrong-${k}` });
      answers.push(error?.status);
    }
    assert.deepEqual(answers, [400, 400, 400, 400, 400, 400, 400, 400, 429]);
    const late = await a.anon().auth.signInWithPassword({ email, password });
    assert.equal(late.error?.code, 'over_request_rate_limit');
  });

  test('a trigger-kept total stays right under concurrent saves through both', async () => {
    const { session } = await a.user('tally');
    const onA = await clientOn(a, session);
    const onB = await clientOn(b, session);
    const { data: tally, error } = await onA.from('tallies').insert({}).select().single();
    assert.equal(error, null);
    const saves = [];
    let expected = 0;
    for (let i = 1; i <= 40; i++) {
      expected += i;
      const client = i % 2 ? onA : onB;
      saves.push(client.from('tally_entries').insert({ tally_id: tally.id, amount: i }));
    }
    for (const { error: saveError } of await Promise.all(saves)) assert.equal(saveError, null);
    for (const client of [onA, onB]) {
      const { data } = await client.from('tallies').select('total, entries').eq('id', tally.id);
      assert.deepEqual(data, [{ total: expected, entries: 40 }]);
    }
  });
});
