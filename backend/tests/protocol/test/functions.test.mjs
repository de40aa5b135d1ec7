// Server functions: the unsubscribe link works only with a token the service issued for that
// address, with or without credentials (the link is followed from a mail).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { startServer } from './server.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

// The token a mail's unsubscribe link carries: an HMAC over the lower-cased address with a key
// derived from the service's secret.
function unsubscribeToken(secret, email) {
  const key = createHmac('sha256', secret).update('calamo unsubscribe token v1').digest();
  return createHmac('sha256', key).update(email.toLowerCase()).digest('hex');
}

test('unsubscribe: a forged or missing token changes nothing; an issued one unsubscribes once', async () => {
  const email = 'Reader@Example.org';
  const token = unsubscribeToken(server.jwtSecret, email);
  const post = (body) =>
    fetch(`${server.url}/functions/v1/unsubscribe`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });

  for (const body of [
    { email },
    { email, token: unsubscribeToken('not-the-secret', email) },
    { email: 'someone@example.org', token },
  ]) {
    const res = await post(body);
    assert.equal(res.status, 400, JSON.stringify(body));
    assert.equal(typeof (await res.json()).error, 'string');
  }

  const { data, error } = await server.anon().functions.invoke('unsubscribe', {
    body: { email: email.toUpperCase(), token },
  });
  assert.equal(error, null);
  assert.deepEqual(data, { success: true });

  const again = await post({ email, token });
  assert.equal(again.status, 200);
  assert.deepEqual(await again.json(), { already_unsubscribed: true });
});
