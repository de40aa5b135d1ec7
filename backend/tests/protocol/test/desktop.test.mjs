// What the desktop program and the platform heartbeat record: launch rows and the per-platform
// activity row, each written only for the caller.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let server, alice, bob;
before(async () => {
  server = await startServer();
  alice = await server.user('alice');
  bob = await server.user('bob');
});
after(async () => {
  await server?.stop();
});

function launchRow(overrides = {}) {
  return {
    event_type: 'app_launch',
    platform: 'linux',
    app_version: '1.88.2',
    device_id: '9d5f0c2a-7f3e-4c61-9b7e-2f0a1c3d4e5f',
    user_id: null,
    source: 'desktop_shell',
    metadata: { is_first_launch: true },
    ...overrides,
  };
}

describe('desktop_app_events', () => {
  test('signed out: a launch row without a user is recorded, but nothing can be read back', async () => {
    const anon = server.anon();
    const first = await anon.from('desktop_app_events').insert(
      launchRow({ event_type: 'app_first_open', metadata: { screen: '1600x1000', language: 'en-US' } }),
    );
    assert.equal(first.error, null);
    assert.equal((await anon.from('desktop_app_events').insert(launchRow())).error, null);
    const read = await anon.from('desktop_app_events').select('*');
    assert.deepEqual(read.data, []);
    const { data: stored } = await server.admin().from('desktop_app_events').select('event_type,user_id,metadata').order('created_at');
    assert.deepEqual(stored.map((r) => r.event_type), ['app_first_open', 'app_launch']);
    assert.deepEqual(stored[0].metadata, { screen: '1600x1000', language: 'en-US' });
  });

  test('refused rows: another user, a user while signed out, no user while signed in, bad values', async () => {
    const cases = [
      [server.anon(), launchRow({ user_id: alice.user.id })],
      [alice.client, launchRow({ user_id: bob.user.id })],
      [alice.client, launchRow({ user_id: null })],
      [alice.client, launchRow({ user_id: alice.user.id, event_type: 'app_crash' })],
      [alice.client, launchRow({ user_id: alice.user.id, source: 'elsewhere' })],
      [alice.client, launchRow({ user_id: alice.user.id, platform: 'beos' })],
    ];
    for (const [client, row] of cases) {
      const { error } = await client.from('desktop_app_events').insert(row);
      assert.equal(error?.code, '42501', JSON.stringify(row));
    }
  });

  test('signed in: the user records their own launch and still reads nothing', async () => {
    const { error } = await alice.client.from('desktop_app_events').insert(launchRow({ user_id: alice.user.id }));
    assert.equal(error, null);
    assert.deepEqual((await alice.client.from('desktop_app_events').select('id')).data, []);
  });
});

describe('record_platform_heartbeat', () => {
  test('makes and then updates the caller\'s one row per platform', async () => {
    assert.equal((await alice.client.rpc('record_platform_heartbeat', { p_platform: 'desktop_linux', p_app_version: '1.88.1' })).error, null);
    const { data: once } = await alice.client.from('user_platform_activity').select('*');
    assert.equal(once.length, 1);
    await new Promise((r) => setTimeout(r, 5));
    assert.equal((await alice.client.rpc('record_platform_heartbeat', { p_platform: 'desktop_linux', p_app_version: '1.88.2' })).error, null);
    assert.equal((await alice.client.rpc('record_platform_heartbeat', { p_platform: 'web', p_app_version: '1.41.4' })).error, null);
    const { data } = await alice.client.from('user_platform_activity').select('user_id,platform,app_version,last_active_at').order('platform');
    assert.deepEqual(data.map((r) => [r.user_id, r.platform, r.app_version]), [
      [alice.user.id, 'desktop_linux', '1.88.2'],
      [alice.user.id, 'web', '1.41.4'],
    ]);
    assert.ok(data[0].last_active_at > once[0].last_active_at);
    // Nobody else sees the rows.
    assert.deepEqual((await bob.client.from('user_platform_activity').select('*')).data, []);
    assert.deepEqual((await server.anon().from('user_platform_activity').select('*')).data, []);
  });

  test('refuses a caller who is not signed in and bad arguments', async () => {
    const anon = await server.anon().rpc('record_platform_heartbeat', { p_platform: 'web', p_app_version: '1' });
    assert.equal(anon.error?.code, '42501');
    for (const args of [
      { p_platform: 'amiga', p_app_version: '1' },
      { p_app_version: '1' },
      { p_platform: 'web', p_app_version: 'x'.repeat(65) },
      { p_platform: 'web', p_app_version: 7 },
    ]) {
      const { error } = await bob.client.rpc('record_platform_heartbeat', args);
      assert.equal(error?.code, '22023', JSON.stringify(args));
    }
    assert.deepEqual((await bob.client.from('user_platform_activity').select('*')).data, []);
  });

  test('the upsert fallback writes only the caller\'s row', async () => {
    const row = { platform: 'android', app_version: '1.41.4', last_active_at: new Date().toISOString() };
    const own = await bob.client.from('user_platform_activity').upsert({ ...row, user_id: bob.user.id }, { onConflict: 'user_id,platform' });
    assert.equal(own.error, null);
    const again = await bob.client.from('user_platform_activity').upsert({ ...row, app_version: '1.41.5', user_id: bob.user.id }, { onConflict: 'user_id,platform' });
    assert.equal(again.error, null);
    const forged = await bob.client.from('user_platform_activity').upsert({ ...row, user_id: alice.user.id }, { onConflict: 'user_id,platform' });
    assert.equal(forged.error?.code, '42501');
    const { data } = await bob.client.from('user_platform_activity').select('platform,app_version');
    assert.deepEqual(data, [{ platform: 'android', app_version: '1.41.5' }]);
  });
});
