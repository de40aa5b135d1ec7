// The section editor's own table: encouragement messages, read by every signed-in author and
// written by administrators only.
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
  const who = await server.user('encourage-admin');
  const { error } = await server.admin().from('user_roles').insert({ user_id: who.user.id, role: 'admin' });
  assert.equal(error, null);
  return who;
}

test('encouragement messages: administrators write, signed-in authors read the active ones, nobody else', async () => {
  const { client: adminClient } = await admin();
  const { data: written, error } = await adminClient
    .from('encouragement_messages')
    .insert([
      { category: 'strip', message: 'One sentence at a time.', is_active: true },
      { category: 'strip', message: 'Retired line.', is_active: false },
      { category: 'toast', message: 'Look at you go.', is_active: true },
    ])
    .select('id, category, is_active');
  assert.equal(error, null);
  assert.equal(written.length, 3);

  const { client: author } = await server.user('encourage-author');
  const { data: strip, error: readError } = await author
    .from('encouragement_messages')
    .select('message')
    .eq('category', 'strip')
    .eq('is_active', true);
  assert.equal(readError, null);
  assert.deepEqual(strip.map((row) => row.message), ['One sentence at a time.']);

  // An author may neither add, change nor remove a message.
  const insert = await author.from('encouragement_messages').insert({ category: 'strip', message: 'Mine.' });
  assert.equal(insert.error?.code, '42501');
  const target = written.find((row) => row.category === 'toast').id;
  await author.from('encouragement_messages').update({ message: 'Changed.' }).eq('id', target);
  await author.from('encouragement_messages').delete().eq('id', target);
  const { data: still } = await author.from('encouragement_messages').select('message').eq('id', target);
  assert.deepEqual(still, [{ message: 'Look at you go.' }]);

  // Signed out: nothing.
  const { data: anonRows } = await server.anon().from('encouragement_messages').select('id');
  assert.deepEqual(anonRows ?? [], []);
});

test('encouragement messages: an administrator cannot store an unknown category or a blank message', async () => {
  const { client } = await admin();
  for (const row of [
    { category: 'banner', message: 'Hello.' },
    { category: 'strip', message: '   ' },
  ]) {
    const { error } = await client.from('encouragement_messages').insert(row);
    assert.equal(error?.code, '42501', JSON.stringify(row));
  }
});
