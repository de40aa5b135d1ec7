// Buckets and objects through supabase-js's storage client, plus raw path tricks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let server, alice, bob;
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);
const image = () => new Blob([png], { type: 'image/png' });

before(async () => {
  server = await startServer();
  alice = await server.user('alice');
  bob = await server.user('bob');
});
after(async () => {
  await server?.stop();
});

describe('buckets', () => {
  test('the program buckets exist; only the service role manages buckets', async () => {
    const { data } = await server.admin().storage.listBuckets();
    const ids = data.map((b) => b.id);
    for (const id of ['avatars', 'planner-images', 'world-maps', 'imprint-media', 'marketing-assets']) {
      assert.ok(ids.includes(id), id);
    }
    const refused = await alice.client.storage.createBucket('mine', { public: true });
    assert.ok(refused.error);
    const made = await server.admin().storage.createBucket('private-docs', {
      public: false,
      fileSizeLimit: 1000,
      allowedMimeTypes: ['text/plain', 'image/*'],
    });
    assert.equal(made.error, null);
    const got = await server.admin().storage.getBucket('private-docs');
    assert.equal(got.data.file_size_limit, 1000);
    assert.equal(got.data.public, false);
  });
});

describe('objects', () => {
  test('upload, public address, duplicate and upsert', async () => {
    const path = `${alice.user.id}/avatar.png`;
    const up = await alice.client.storage.from('avatars').upload(path, image(), { cacheControl: '3600' });
    assert.equal(up.error, null);
    assert.equal(up.data.path, path);
    assert.equal(up.data.fullPath, `avatars/${path}`);

    const { data } = alice.client.storage.from('avatars').getPublicUrl(path);
    const res = await fetch(data.publicUrl);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
    assert.equal(res.headers.get('cache-control'), 'max-age=3600');
    assert.deepEqual(new Uint8Array(await res.arrayBuffer()), png);

    const dup = await alice.client.storage.from('avatars').upload(path, image());
    assert.equal(dup.error.statusCode, '409');
    const upsert = await alice.client.storage
      .from('avatars')
      .upload(path, new Blob([png, png], { type: 'image/png' }), { upsert: true });
    assert.equal(upsert.error, null);
    const again = await fetch(data.publicUrl);
    assert.equal((await again.arrayBuffer()).byteLength, png.length * 2);

    const raw = await alice.client.storage
      .from('avatars')
      .upload(`${alice.user.id}/raw.png`, png.buffer, { contentType: 'image/png' });
    assert.equal(raw.error, null);
    const dl = await alice.client.storage.from('avatars').download(`${alice.user.id}/raw.png`);
    assert.equal(dl.error, null);
    assert.equal(dl.data.size, png.length);
  });

  test('writes outside the own folder and by anonymous callers are refused', async () => {
    const intoAlice = await bob.client.storage.from('avatars').upload(`${alice.user.id}/bob.png`, image());
    assert.equal(intoAlice.error.statusCode, '403');
    assert.match(intoAlice.error.message, /row-level security/);
    const anonymous = await server.anon().storage.from('avatars').upload(`${bob.user.id}/a.png`, image());
    assert.equal(anonymous.error.statusCode, '403');
    const root = await bob.client.storage.from('avatars').upload('loose.png', image());
    assert.equal(root.error.statusCode, '403');
    const imprint = await bob.client.storage
      .from('imprint-media')
      .upload(`imprint-media/${bob.user.id}/1.png`, image());
    assert.equal(imprint.error, null, 'the Imprint bucket grants its own folder layout');
  });

  test('type and size limits of a bucket hold', async () => {
    const text = await alice.client.storage
      .from('avatars')
      .upload(`${alice.user.id}/notes.txt`, new Blob(['hello'], { type: 'text/plain' }));
    assert.equal(text.error.statusCode, '415');
    const big = await server
      .admin()
      .storage.from('private-docs')
      .upload('big.txt', new Blob(['x'.repeat(2000)], { type: 'text/plain' }));
    assert.equal(big.error.statusCode, '413');
  });

  test('private objects: owner reads, others and public addresses do not; signed URLs', async () => {
    const path = `${alice.user.id}/secret.txt`;
    const up = await alice.client.storage
      .from('private-docs')
      .upload(path, new Blob(['top secret'], { type: 'text/plain' }));
    assert.equal(up.error, null);
    const own = await alice.client.storage.from('private-docs').download(path);
    assert.equal(await own.data.text(), 'top secret');
    const other = await bob.client.storage.from('private-docs').download(path);
    assert.ok(other.error);
    const pub = await fetch(server.anon().storage.from('private-docs').getPublicUrl(path).data.publicUrl);
    assert.equal(pub.status, 404);

    const signed = await alice.client.storage.from('private-docs').createSignedUrl(path, 60);
    assert.equal(signed.error, null);
    const viaSigned = await fetch(signed.data.signedUrl);
    assert.equal(viaSigned.status, 200);
    assert.equal(await viaSigned.text(), 'top secret');
    const tampered = await fetch(signed.data.signedUrl.replace('secret.txt', 'other.txt'));
    assert.equal(tampered.status, 400);
    const bobSigns = await bob.client.storage.from('private-docs').createSignedUrl(path, 60);
    assert.ok(bobSigns.error);
  });

  test('list shows files and folders; remove deletes only what the caller owns', async () => {
    const bucket = alice.client.storage.from('planner-images');
    for (const p of ['character/1/a.png', 'character/1/b.png', 'location/2/c.png']) {
      assert.equal((await bucket.upload(`${alice.user.id}/${p}`, image())).error, null);
    }
    const top = await bucket.list(alice.user.id);
    assert.deepEqual(
      top.data.map((e) => e.name),
      ['character', 'location'],
    );
    const files = await bucket.list(`${alice.user.id}/character/1`);
    assert.deepEqual(
      files.data.map((e) => e.name),
      ['a.png', 'b.png'],
    );
    assert.equal(files.data[0].metadata.mimetype, 'image/png');

    const target = `${alice.user.id}/character/1/a.png`;
    const byBob = await bob.client.storage.from('planner-images').remove([target]);
    assert.deepEqual(byBob.data, []);
    const byAlice = await bucket.remove([target, `${alice.user.id}/nothing.png`]);
    assert.equal(byAlice.data.length, 1);
    const gone = await fetch(bucket.getPublicUrl(target).data.publicUrl);
    assert.equal(gone.status, 404);
  });

  test('path tricks are refused before they reach the disk', async () => {
    const token = alice.session.access_token;
    const id = alice.user.id;
    const tricks = [
      `${id}%2F..%2F..%2Fkeys.json`,
      `${id}%2F..%2F${bob.user.id}%2Fx.png`,
      `${id}//x.png`,
      `${id}/x%01y.png`,
      `${id}/x%5C..%5Cy.png`,
      `${id}/.`,
    ];
    for (const trick of tricks) {
      const res = await fetch(`${server.url}/storage/v1/object/avatars/${trick}`, {
        method: 'POST',
        headers: { apikey: server.publishableKey, authorization: `Bearer ${token}`, 'content-type': 'image/png' },
        body: png,
      });
      assert.ok([400, 403, 404].includes(res.status), `${trick}: ${res.status}`);
      assert.notEqual(res.status, 200);
    }
    const read = await fetch(`${server.url}/storage/v1/object/public/avatars/..%2F..%2Fkeys.json`);
    assert.equal(read.status, 400);
  });
});
