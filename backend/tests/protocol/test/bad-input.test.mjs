// Raw HTTP with bad input: every case answers a clear JSON error and changes nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { signJwt, startServer } from './server.mjs';

let server, alice;
before(async () => {
  server = await startServer({ env: { CALAMO_MAX_BODY_BYTES: String(1024 * 1024) } });
  alice = await server.user('raw');
});
after(async () => {
  await server?.stop();
});

function headers(token = alice.session.access_token, extra = {}) {
  return { apikey: server.publishableKey, authorization: `Bearer ${token}`, ...extra };
}

async function call(path, init = {}) {
  const res = await fetch(`${server.url}${path}`, { headers: headers(), ...init });
  const text = await res.text();
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    body = text;
  }
  return { status: res.status, body, text, res };
}

function assertSafe(text) {
  // Our messages may name the select parameter; generated SQL would show its keywords.
  assert.doesNotMatch(text, /SELECT .*FROM|INSERT INTO|UPDATE \S+ SET|sqlite|json_group_array/, 'no SQL');
}

describe('malformed requests', () => {
  test('a table of bad REST requests', async () => {
    const cases = [
      { path: '/rest/v1/notebooks?select=id,pages(', status: 400 },
      { path: '/rest/v1/notebooks?select=nope', status: 400 },
      { path: '/rest/v1/notebooks?select=title;DROP%20TABLE%20notebooks', status: 400 },
      { path: '/rest/v1/notebooks?position=gt.notanumber', status: 400 },
      { path: '/rest/v1/notebooks?title=zz.x', status: 400 },
      { path: '/rest/v1/notebooks?order=title.sideways', status: 400 },
      { path: '/rest/v1/no_such_table', status: [400, 404] },
      { path: '/rest/v1/notebooks%3BDROP', status: [400, 404] },
    ];
    for (const c of cases) {
      const r = await call(c.path);
      const allowed = [c.status].flat();
      assert.ok(allowed.includes(r.status), `${c.path}: ${r.status} ${r.text}`);
      assert.equal(typeof r.body.code, 'string', `${c.path} has a code`);
      assert.equal(typeof r.body.message, 'string');
      assertSafe(r.text);
    }
  });

  test('malformed JSON and wrong types are refused', async () => {
    const bad = await call('/rest/v1/notebooks', {
      method: 'POST',
      headers: headers(undefined, { 'content-type': 'application/json' }),
      body: '{"title": ',
    });
    assert.equal(bad.status, 400);
    assert.equal(bad.body.code, 'PGRST102');
    const unknownColumn = await call('/rest/v1/notebooks', {
      method: 'POST',
      headers: headers(undefined, { 'content-type': 'application/json' }),
      body: JSON.stringify({ title: 'x', "title\"); DROP TABLE notebooks; --": 1 }),
    });
    assert.equal(unknownColumn.status, 400);
    assertSafe(unknownColumn.text);
    const check = await call('/rest/v1/notebooks?select=id');
    assert.equal(check.status, 200, 'table still there');
  });

  test('oversized bodies answer 413 with JSON; long request targets are accepted', async () => {
    const big = await call('/rest/v1/notebooks', {
      method: 'POST',
      headers: headers(undefined, { 'content-type': 'application/json' }),
      body: JSON.stringify({ title: 'x'.repeat(2 * 1024 * 1024) }),
    });
    assert.equal(big.status, 413);
    assert.equal(typeof big.body.message, 'string');

    const ids = Array.from({ length: 1500 }, () => crypto.randomUUID());
    const path = `/rest/v1/notebooks?select=id&id=in.(${ids.join(',')})`;
    assert.ok(path.length > 55000);
    const long = await call(path);
    assert.equal(long.status, 200, long.text.slice(0, 200));
    assert.deepEqual(long.body, []);
  });
});

describe('credentials', () => {
  test('missing or wrong apikey is refused on every API', async () => {
    for (const path of ['/rest/v1/notebooks', '/auth/v1/settings', '/storage/v1/bucket']) {
      const none = await fetch(`${server.url}${path}`);
      assert.equal(none.status, 401, path);
      const wrong = await fetch(`${server.url}${path}`, { headers: { apikey: 'sb_publishable_wrong' } });
      assert.equal(wrong.status, 401, path);
    }
  });

  test('forged, expired and foreign tokens answer 401', async () => {
    const now = Math.floor(Date.now() / 1000);
    const claims = {
      sub: alice.user.id,
      role: 'authenticated',
      aud: 'authenticated',
      iat: now - 10,
      exp: now + 600,
    };
    const cases = [
      { name: 'expired', token: signJwt({ ...claims, exp: now - 5 }, server.jwtSecret), code: 'PGRST303', message: 'JWT expired' },
      { name: 'wrong signature', token: signJwt(claims, 'not-the-secret-not-the-secret-123') },
      { name: 'alg none', token: signJwt(claims, server.jwtSecret, { alg: 'none', typ: 'JWT' }).replace(/\.[^.]*$/, '.') },
      { name: 'wrong audience', token: signJwt({ ...claims, aud: 'someone-else' }, server.jwtSecret) },
      { name: 'garbage', token: 'a.b.c' },
      { name: 'service role claim without signature', token: signJwt({ ...claims, role: 'service_role' }, 'x') },
    ];
    for (const c of cases) {
      const r = await call('/rest/v1/notebooks?select=id', { headers: headers(c.token) });
      assert.equal(r.status, 401, c.name);
      if (c.code) {
        assert.equal(r.body.code, c.code);
        assert.equal(r.body.message, c.message);
      }
    }
    const good = await call('/rest/v1/notebooks?select=id', {
      headers: headers(signJwt(claims, server.jwtSecret)),
    });
    assert.equal(good.status, 200, 'a valid token signed with the secret works');
  });
});

describe('CORS', () => {
  test('preflight answers the asked headers and methods; answers expose Content-Range', async () => {
    const pre = await fetch(`${server.url}/rest/v1/notebooks`, {
      method: 'OPTIONS',
      headers: {
        origin: 'calamo://localhost',
        'access-control-request-method': 'PATCH',
        'access-control-request-headers': 'authorization,apikey,content-type,prefer,x-client-info',
      },
    });
    assert.equal(pre.status, 200);
    assert.equal(pre.headers.get('access-control-allow-origin'), '*');
    assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
    assert.match(pre.headers.get('access-control-allow-headers'), /prefer/);
    const get = await fetch(`${server.url}/rest/v1/notebooks?select=id`, { headers: headers() });
    assert.match(get.headers.get('access-control-expose-headers'), /Content-Range/);
  });
});

describe('functions', () => {
  test('an unknown function answers 404 with an error body', async () => {
    const { data, error } = await alice.client.functions.invoke('no-such-function', { body: { a: 1 } });
    assert.equal(data, null);
    assert.equal(error.context.status, 404);
    const body = await error.context.json();
    assert.equal(typeof body.error, 'string');
  });
});
