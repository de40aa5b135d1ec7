// Requests that used to end the process or write headers the service did not mean to, the
// bounds on resources, and the privacy of storage listings: one table per group, on the engine
// the suite runs on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startServer } from './server.mjs';

let server, alice, bob;
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);

before(async () => {
  server = await startServer();
  alice = await server.user('alice');
  bob = await server.user('bob');
});
after(async () => {
  await server?.stop();
});

function auth(user, extra = {}) {
  return { apikey: server.publishableKey, authorization: `Bearer ${user.session.access_token}`, ...extra };
}

// One request over a fresh socket, written as given; resolves with the status line's code and
// the raw header block (so injected fields would show).
function raw(text) {
  const { hostname, port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname, () => socket.end(text));
    let data = '';
    socket.setEncoding('latin1');
    socket.on('data', (d) => (data += d));
    socket.on('error', reject);
    socket.on('close', () => {
      const head = data.slice(0, data.indexOf('\r\n\r\n'));
      resolve({ status: Number(/^HTTP\/1\.1 (\d+)/.exec(data)?.[1] ?? 0), head, body: data.slice(head.length + 4) });
    });
  });
}

async function alive(label) {
  const res = await fetch(`${server.url}/rest/v1/authors?select=id`, { headers: { apikey: server.publishableKey } });
  assert.equal(res.status, 200, `the server answers after: ${label}`);
  await res.text();
}

const deep = (n, inner = '1') => '['.repeat(n) + inner + ']'.repeat(n);

describe('no single request ends the process', () => {
  test('the crash table: each case answers, and the next request is answered', async () => {
    const avatar = `${alice.user.id}/crash.png`;
    const up = await alice.client.storage.from('avatars').upload(avatar, new Blob([png], { type: 'image/png' }));
    assert.equal(up.error, null);
    const publicUrl = alice.client.storage.from('avatars').getPublicUrl(avatar).data.publicUrl;
    const key = server.publishableKey;
    const cases = [
      {
        name: 'request header value of 64 KiB',
        send: () => raw(`GET /rest/v1/authors HTTP/1.1\r\nHost: x\r\napikey: ${key}\r\nX-Big: ${'a'.repeat(65536)}\r\nConnection: close\r\n\r\n`),
        status: 431,
      },
      {
        name: 'request header name of 64 KiB',
        send: () => raw(`GET /rest/v1/authors HTTP/1.1\r\nHost: x\r\n${'X'.repeat(65536)}: 1\r\nConnection: close\r\n\r\n`),
        status: 431,
      },
      {
        name: 'chunked trailer of 64 KiB',
        send: () => raw(`POST /rest/v1/authors HTTP/1.1\r\nHost: x\r\napikey: ${key}\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\n{\r\n0\r\nX-T: ${'t'.repeat(65536)}\r\n\r\n`),
        status: 431,
      },
      {
        name: '?download= name of 70,000 characters on a public object',
        send: async () => {
          const res = await fetch(`${publicUrl}?download=${'n'.repeat(70000)}`);
          await res.arrayBuffer();
          assert.ok(res.headers.get('content-disposition').length < 1200, 'the name is bounded');
          return res;
        },
        status: 200,
      },
      {
        name: 'jsonb value nested 100,000 deep in a row',
        send: () =>
          fetch(`${server.url}/rest/v1/notebooks`, {
            method: 'POST',
            headers: auth(alice, { 'content-type': 'application/json' }),
            body: `{"title":"deep","user_id":"${alice.user.id}","data":${deep(100000)}}`,
          }),
        status: 400,
      },
      {
        name: 'procedure arguments nested 100,000 deep',
        send: () =>
          fetch(`${server.url}/rest/v1/rpc/get_planner_counts_batch`, {
            method: 'POST',
            headers: auth(alice, { 'content-type': 'application/json' }),
            body: `{"book_ids":${deep(100000, '"x"')}}`,
          }),
        status: 400,
      },
      {
        name: 'function body nested 100,000 deep',
        send: () =>
          fetch(`${server.url}/functions/v1/send-email`, {
            method: 'POST',
            headers: auth(alice, { 'content-type': 'application/json' }),
            body: deep(100000),
          }),
        status: 400,
      },
      {
        name: 'sign-up metadata nested 100,000 deep',
        send: () =>
          fetch(`${server.url}/auth/v1/signup`, {
            method: 'POST',
            headers: { apikey: key, 'content-type': 'application/json' },
            body: `{"email":"deep@example.com","password":"correct horse","data":{"a":${deep(100000)}}}`,
          }),
        status: 400,
      },
      {
        name: 'jsonb filter value nested 100,000 deep in the query',
        send: () => fetch(`${server.url}/rest/v1/notebooks?data=eq.${deep(100000)}`, { headers: auth(alice) }),
        status: 400,
      },
      {
        name: 'jsonb path filter value nested 100,000 deep in the query',
        send: () => fetch(`${server.url}/rest/v1/notebooks?data->a=eq.${deep(100000)}`, { headers: auth(alice) }),
        status: 400,
      },
      {
        name: 'storage list body nested 100,000 deep',
        send: () =>
          fetch(`${server.url}/storage/v1/object/list/avatars`, {
            method: 'POST',
            headers: auth(alice, { 'content-type': 'application/json' }),
            body: `{"prefix":"","x":${deep(100000)}}`,
          }),
        status: 400,
      },
    ];
    for (const c of cases) {
      const res = await c.send();
      if (res.text && !res.bodyUsed) await res.text();
      assert.equal(res.status, c.status, c.name);
      await alive(c.name);
    }
    // Nesting up to the limit is still accepted.
    const ok = await fetch(`${server.url}/rest/v1/notebooks`, {
      method: 'POST',
      headers: auth(alice, { 'content-type': 'application/json', prefer: 'return=representation' }),
      body: `{"title":"nested","user_id":"${alice.user.id}","data":${deep(400)}}`,
    });
    assert.equal(ok.status, 201, await ok.text());
  });
});

describe('headers the service writes', () => {
  test('the header-injection and content-type table', async () => {
    const made = await server.admin().storage.createBucket('typed', {
      public: true,
      allowedMimeTypes: ['image/*', 'text/plain'],
    });
    assert.equal(made.error, null);
    const upload = (name, type) =>
      fetch(`${server.url}/storage/v1/object/typed/${alice.user.id}/${name}`, {
        method: 'POST',
        headers: auth(alice, { 'content-type': type }),
        body: png,
      });
    const types = [
      { type: 'image/png', status: 200 },
      { type: 'IMAGE/PNG', status: 200 },
      { type: 'image/png; charset=binary', status: 200 },
      { type: 'text/plain;charset="UTF-8"', status: 200 },
      { type: 'image/../text/html', status: 400 },
      { type: 'image/', status: 400 },
      { type: 'image', status: 400 },
      { type: 'image/png, text/html', status: 400 },
      { type: 'image/png; x', status: 400 },
      { type: 'text/html', status: 415 },
      { type: 'imagex/png', status: 415 },
      { type: 'text/plainx', status: 415 },
    ];
    for (const [i, c] of types.entries()) {
      const res = await upload(`t${i}.bin`, c.type);
      assert.equal(res.status, c.status, `${c.type}: ${await res.text()}`);
    }

    const object = `${server.url}/storage/v1/object/public/typed/${alice.user.id}/t0.bin`;
    const downloads = [
      { query: 'download=a.png%0d%0aSet-Cookie:%20pwned=1', ascii: 'a.png__Set-Cookie: pwned=1' },
      { query: 'download=a.png%0aX-Injected:%201', ascii: 'a.png_X-Injected: 1' },
      { query: 'download=%22quoted%22%5Cname', ascii: '_quoted__name' },
      { query: 'download=caf%C3%A9.png', ascii: 'caf__.png', encoded: 'caf%C3%A9.png' },
      { query: 'download', ascii: 't0.bin' },
    ];
    for (const d of downloads) {
      const res = await raw(`GET ${new URL(object).pathname}?${d.query} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
      assert.equal(res.status, 200, d.query);
      const lines = res.head.split('\r\n');
      assert.ok(!lines.some((l) => /^(set-cookie|x-injected):/i.test(l)), `${d.query}: no injected field`);
      const disposition = lines.find((l) => /^content-disposition:/i.test(l));
      assert.ok(disposition.includes(`filename="${d.ascii}"`), `${d.query}: ${disposition}`);
      if (d.encoded) assert.ok(disposition.includes(`filename*=UTF-8''${d.encoded}`), disposition);
    }
  });
});

describe('storage privacy', () => {
  test('public buckets are read by name but listed only by the folder owner', async () => {
    const name = `${alice.user.id}/listed.png`;
    assert.equal((await alice.client.storage.from('avatars').upload(name, new Blob([png], { type: 'image/png' }))).error, null);
    const fetched = await fetch(alice.client.storage.from('avatars').getPublicUrl(name).data.publicUrl);
    assert.equal(fetched.status, 200, 'downloadable by name without a key');
    await fetched.arrayBuffer();

    const cases = [
      { who: 'anonymous, bucket root', client: server.anon(), prefix: '', expect: [] },
      { who: 'anonymous, the owner folder', client: server.anon(), prefix: alice.user.id, expect: [] },
      { who: 'another user, bucket root', client: bob.client, prefix: '', expect: [] },
      { who: 'another user, the owner folder', client: bob.client, prefix: alice.user.id, expect: [] },
      { who: 'the owner, own folder', client: alice.client, prefix: alice.user.id, includes: 'listed.png' },
      { who: 'the owner, bucket root', client: alice.client, prefix: '', expect: [alice.user.id] },
      { who: 'the service role, bucket root', client: server.admin(), prefix: '', includes: alice.user.id },
    ];
    for (const c of cases) {
      const { data, error } = await c.client.storage.from('avatars').list(c.prefix);
      assert.equal(error, null, c.who);
      const names = data.map((e) => e.name);
      if (c.expect) assert.deepEqual(names, c.expect, c.who);
      if (c.includes) assert.ok(names.includes(c.includes), `${c.who}: ${names}`);
    }
  });
});

describe('bounded resources', () => {
  test('a read without a limit returns at most max_rows rows; the count stays exact', async () => {
    const capped = await startServer({ env: { CALAMO_MAX_ROWS: '3' } });
    try {
      const carol = await capped.user('carol');
      const rows = Array.from({ length: 5 }, (_, i) => ({ title: `n${i}`, user_id: carol.user.id, position: i }));
      assert.equal((await carol.client.from('notebooks').insert(rows)).error, null);
      const cases = [
        { name: 'no limit', query: (q) => q, rows: 3 },
        { name: 'a larger limit', query: (q) => q.limit(10), rows: 3 },
        { name: 'a smaller limit', query: (q) => q.limit(2), rows: 2 },
        { name: 'a range past the cap', query: (q) => q.range(1, 4), rows: 3 },
      ];
      for (const c of cases) {
        const { data, error, count } = await c.query(
          carol.client.from('notebooks').select('title', { count: 'exact' }).order('position'),
        );
        assert.equal(error, null, c.name);
        assert.equal(data.length, c.rows, c.name);
        assert.equal(count, 5, c.name);
      }
    } finally {
      await capped.stop();
    }
  });
});
