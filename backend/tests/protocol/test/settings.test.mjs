// The settings' side of the backend: one metadata key per save, unique community handles,
// password and address changes only after a recent sign-in, the profile's copy of the address,
// reactivation, and the account's export and deletion.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { engine, ok, startServer } from './server.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

/** Moves the start of every session of `userId` an hour back, as if signed in long ago. */
function ageSessions(userId) {
  const sql = `UPDATE auth_sessions SET created_at = '2020-01-01T00:00:00.000Z' WHERE user_id = '${userId}'`;
  if (engine === 'postgres') {
    const url = execFileSync('cat', [join(server.dataDir, 'test-database-url')], { encoding: 'utf8' });
    const bin = process.env.CALAMO_TEST_POSTGRES_BIN;
    execFileSync(bin ? join(bin, 'psql') : 'psql', [url, '-q', '-c', sql]);
  } else {
    execFileSync('sqlite3', [join(server.dataDir, 'calamo.sqlite3'), `PRAGMA busy_timeout=5000; ${sql};`]);
  }
}

const profileOf = async (who) =>
  ok(await who.client.from('profiles').select('*').eq('id', who.user.id).single(), 'profile');

function callFunction(name, who, { method = 'POST', body } = {}) {
  return fetch(`${server.url}/functions/v1/${name}`, {
    method,
    headers: {
      apikey: server.publishableKey,
      Authorization: `Bearer ${who.session.access_token}`,
      ...(body ? { 'Content-Type': 'application/json' } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
}

describe('profile settings', () => {
  test('set_profile_metadata replaces one key and keeps the others', async () => {
    const ada = await server.user('meta');
    ok(await ada.client.from('profiles').update({ metadata: { bio: 'kept', handle: 'ada_meta' } }).eq('id', ada.user.id));
    // Two windows save different keys at the same moment: both changes stay.
    const [a, b] = await Promise.all([
      ada.client.rpc('set_profile_metadata', { p_key: 'notification_settings', p_value: { email: { writing_tips: false } } }),
      ada.client.rpc('set_profile_metadata', { p_key: 'writing_preferences', p_value: { theme: 'dark' } }),
    ]);
    ok(a, 'notifications');
    ok(b, 'preferences');
    const { metadata } = await profileOf(ada);
    assert.deepEqual(metadata, {
      bio: 'kept',
      handle: 'ada_meta',
      notification_settings: { email: { writing_tips: false } },
      writing_preferences: { theme: 'dark' },
    });

    for (const [p_key, why] of [['handle', 'not a settings key'], ["writing_preferences') --", 'injection'], [null, 'missing']]) {
      const refused = await ada.client.rpc('set_profile_metadata', { p_key, p_value: 1 });
      assert.equal(refused.error?.code, '22023', why);
    }
    const anonymous = await server.anon().rpc('set_profile_metadata', { p_key: 'writing_preferences', p_value: {} });
    assert.equal(anonymous.error?.code, '42501');
  });

  test('a community handle belongs to one author', async () => {
    const first = await server.user('handle');
    const second = await server.user('handle');
    const handle = `h_${Math.random().toString(36).slice(2, 10)}`;
    ok(await first.client.from('profiles').update({ metadata: { handle } }).eq('id', first.user.id));
    const clash = await second.client.from('profiles').update({ metadata: { handle } }).eq('id', second.user.id);
    assert.equal(clash.error?.code, '23505');
    // No handle, or an empty one, is no claim.
    for (const metadata of [{}, { handle: '' }, { handle: null }]) {
      ok(await first.client.from('profiles').update({ metadata }).eq('id', first.user.id), JSON.stringify(metadata));
      ok(await second.client.from('profiles').update({ metadata }).eq('id', second.user.id), JSON.stringify(metadata));
    }
    ok(await second.client.from('profiles').update({ metadata: { handle } }).eq('id', second.user.id), 'freed');
  });

  test('the next sign-in reactivates a deactivated account', async () => {
    const ada = await server.user('deactivate');
    ok(await ada.client.from('profiles').update({ is_deactivated: true }).eq('id', ada.user.id));
    assert.equal((await profileOf(ada)).is_deactivated, true);
    await ada.client.auth.signOut();
    ok(await ada.client.auth.signInWithPassword({ email: ada.email, password: ada.password }));
    assert.equal((await profileOf(ada)).is_deactivated, false);
  });
});

describe('password and address changes', () => {
  test('need a password sign-in of the last minutes: an old token alone cannot change them', async () => {
    const ada = await server.user('recent');
    ageSessions(ada.user.id);
    const stale = await ada.client.auth.updateUser({ password: 'a brand new secret' });
    assert.equal(stale.error?.code, 'reauthentication_needed');
    assert.equal(stale.error?.status, 401);
    const address = await ada.client.auth.updateUser({ email: `moved-${ada.email}` });
    assert.equal(address.error?.code, 'reauthentication_needed');
    // Other changes of the user still go through on the old session.
    ok(await ada.client.auth.updateUser({ data: { shelf: 'tidy' } }), 'metadata');

    // The settings sign in with the current password first; then the change goes through.
    ok(await ada.client.auth.signInWithPassword({ email: ada.email, password: ada.password }));
    ok(await ada.client.auth.updateUser({ password: 'a brand new secret' }), 'password');
    const other = server.anon();
    const old = await other.auth.signInWithPassword({ email: ada.email, password: ada.password });
    assert.equal(old.error?.code, 'invalid_credentials');
    ok(await other.auth.signInWithPassword({ email: ada.email, password: 'a brand new secret' }));
  });

  test('the profile keeps a copy of the confirmed sign-in address', async () => {
    const ada = await server.user('address');
    const moved = `moved-${ada.email}`;
    const { user } = ok(await ada.client.auth.updateUser({ email: moved }), 'email');
    assert.equal(user.email, moved, 'changed at once where no confirmation is asked');
    assert.equal((await profileOf(ada)).email, moved);
  });

  test('an author cannot write the profile\'s copy of the address; the rest of the row stays theirs', async () => {
    const ada = await server.user('copy');
    const refused = await ada.client
      .from('profiles')
      .update({ email: 'someone-else@example.com', full_name: 'Ada' })
      .eq('id', ada.user.id);
    assert.equal(refused.error?.code, '42501');
    assert.equal(refused.status, 403);
    const kept = await profileOf(ada);
    assert.equal(kept.email, ada.email);
    assert.notEqual(kept.full_name, 'Ada', 'the refused update changed nothing');
    // Sending the address unchanged (a whole row written back) is no change, and the author-site
    // columns stay the owner's to write.
    ok(
      await ada.client
        .from('profiles')
        .update({ email: ada.email, full_name: 'Ada', author_slug: 'ada-copy', tagline: 'Engines' })
        .eq('id', ada.user.id),
      'same address',
    );
    assert.deepEqual(
      (({ email, full_name, author_slug, tagline }) => ({ email, full_name, author_slug, tagline }))(await profileOf(ada)),
      { email: ada.email, full_name: 'Ada', author_slug: 'ada-copy', tagline: 'Engines' },
    );
    // The backend still keeps the copy when the address changes.
    const moved = `moved-${ada.email}`;
    ok(await ada.client.auth.updateUser({ email: moved }), 'email');
    assert.equal((await profileOf(ada)).email, moved);
  });
});

describe('account functions', () => {
  async function bookWithText(who, text) {
    const book = ok(await who.client.from('books').insert({ title: `Book of ${who.email}` }).select().single(), 'book');
    const chapter = ok(await who.client.from('chapters').insert({ book_id: book.id, title: 'One' }).select().single(), 'chapter');
    ok(await who.client.from('sections').insert({ chapter_id: chapter.id, title: 'Opening', content: { html: `<p>${text}</p>` } }), 'section');
    return book;
  }

  test('export-user-data answers GET with the caller\'s own rows and no secrets', async () => {
    const ada = await server.user('export');
    const bob = await server.user('export');
    await bookWithText(ada, 'It was a dark and stormy night');
    await bookWithText(bob, 'Bob private words');

    const res = await callFunction('export-user-data', ada, { method: 'GET' });
    assert.equal(res.status, 200);
    const text = await res.text();
    const data = JSON.parse(text);
    assert.equal(data.profile.id, ada.user.id);
    assert.equal(data.books.length, 1);
    assert.match(JSON.stringify(data.books[0].chapters[0].sections[0].content), /dark and stormy/);
    assert.doesNotMatch(text, /Bob private words/);
    assert.doesNotMatch(text, new RegExp(bob.user.id));
    assert.doesNotMatch(text, /encrypted_password|refresh_token|token_hash|argon2/);
    assert.equal((await callFunction('export-user-data', ada)).status, 200, 'POST too');

    const anonymous = await fetch(`${server.url}/functions/v1/export-user-data`, {
      headers: { apikey: server.publishableKey },
    });
    assert.equal(anonymous.status, 401);
  });

  test('delete-user-account checks the confirmation, then removes the account whole', async () => {
    const ada = await server.user('delete');
    const owner = await server.user('owner');
    await bookWithText(ada, 'mine alone');
    const shared = await bookWithText(owner, 'the owner keeps this');
    ok(await server.admin().from('book_collaborators').insert({ book_id: shared.id, user_id: ada.user.id, role: 'co_author' }), 'share');
    const png = new Blob([Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])], { type: 'image/png' });
    ok(await ada.client.storage.from('avatars').upload(`${ada.user.id}/1.png`, png), 'avatar');
    ok(await ada.client.storage.from('planner-images').upload(`${ada.user.id}/work/temp-1/1.png`, png), 'cover');

    for (const confirmationText of ['delete', 'someone@example.com', '', undefined]) {
      const refused = await callFunction('delete-user-account', ada, { body: { confirmationText, reason: 'x' } });
      assert.equal(refused.status, 400, String(confirmationText));
      assert.match((await refused.json()).error, /Invalid confirmation/);
    }
    ok(await ada.client.auth.signInWithPassword({ email: ada.email, password: ada.password }), 'still there');

    const reason = `Leaving ${Math.random()}`;
    const res = await callFunction('delete-user-account', ada, {
      body: { confirmationText: ada.email.toUpperCase(), reason },
    });
    assert.equal(res.status, 200, await res.clone().text());

    const again = await server.anon().auth.signInWithPassword({ email: ada.email, password: ada.password });
    assert.equal(again.error?.code, 'invalid_credentials');
    const admin = server.admin();
    assert.deepEqual(ok(await admin.from('profiles').select('id').eq('id', ada.user.id)), []);
    assert.deepEqual(ok(await admin.from('books').select('id').eq('user_id', ada.user.id)), []);
    assert.deepEqual(ok(await admin.from('book_collaborators').select('id').eq('user_id', ada.user.id)), []);
    for (const bucket of ['avatars', 'planner-images']) {
      const listed = ok(await admin.storage.from(bucket).list(ada.user.id), bucket);
      assert.deepEqual(listed, [], bucket);
    }
    const kept = ok(await admin.from('books').select('title, chapters(sections(content))').eq('id', shared.id).single());
    assert.match(JSON.stringify(kept), /the owner keeps this/);
    const reasons = ok(await admin.from('account_deletion_reasons').select('*').eq('reason', reason));
    assert.equal(reasons.length, 1);
    assert.doesNotMatch(JSON.stringify(reasons), new RegExp(`${ada.user.id}|${ada.email}`));
  });
});

describe('picture buckets', () => {
  test('take PNG, JPEG, GIF and WebP only, up to 5 MB', async () => {
    const ada = await server.user('types');
    const svg = new Blob(['<svg xmlns="http://www.w3.org/2000/svg"/>'], { type: 'image/svg+xml' });
    for (const bucket of ['avatars', 'planner-images', 'world-maps', 'imprint-media']) {
      const refused = await ada.client.storage.from(bucket).upload(`${ada.user.id}/a.svg`, svg);
      assert.equal(refused.error?.statusCode, '415', bucket);
    }
    for (const type of ['image/png', 'image/jpeg', 'image/gif', 'image/webp']) {
      const stored = await ada.client.storage
        .from('planner-images')
        .upload(`${ada.user.id}/t/${type.slice(6)}`, new Blob([new Uint8Array(8)], { type }));
      assert.equal(stored.error, null, type);
    }
    const limit = 5 * 1024 * 1024;
    for (const [bytes, status] of [[limit, null], [limit + 1, '413']]) {
      const upload = await ada.client.storage
        .from('planner-images')
        .upload(`${ada.user.id}/work/temp-1/${bytes}.png`, new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
      assert.equal(upload.error?.statusCode ?? null, status, `${bytes} bytes`);
    }
  });
});
