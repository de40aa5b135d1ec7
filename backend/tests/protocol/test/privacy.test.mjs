// Privacy of people and the order of policy checks, through supabase-js on the built-in schema
// (and the protocol test schema's memos): an owner cannot add a stranger to a book and so read
// their profile; a profile's e-mail is shown to the person and to the owner of a book they
// collaborate on, to nobody else; a write's policy check answers before a foreign key error
// could tell whether another user's row exists; an upsert that updates answers to the update
// policy.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, startServer } from './server.mjs';

let server, service;
const users = {};
before(async () => {
  server = await startServer();
  service = server.admin();
  for (const name of ['owner', 'coauthor', 'editor', 'stranger', 'other']) {
    users[name] = await server.user(name);
  }
});
after(async () => {
  await server?.stop();
});

const nowhere = 'c3333333-3333-4333-8333-333333333333';

async function book(who, title) {
  return ok(await who.client.from('books').insert({ title, user_id: who.user.id }).select().single(), title);
}

describe('privacy of people', () => {
  let first, second;
  before(async () => {
    first = await book(users.owner, 'First');
    second = await book(users.owner, 'Second');
    // The co-author and the editor came in through accepted invitations (made by the server).
    ok(
      await service.from('book_collaborators').insert([
        { book_id: first.id, user_id: users.coauthor.user.id, role: 'co_author' },
        { book_id: first.id, user_id: users.editor.user.id, role: 'editor' },
      ]),
    );
  });

  test('an owner adds only people who already share one of their books', async () => {
    const owner = users.owner;
    const cases = [
      ['a stranger', { book_id: second.id, user_id: users.stranger.user.id, role: 'viewer' }, '42501'],
      ['a stranger as co-author', { book_id: first.id, user_id: users.stranger.user.id, role: 'co_author' }, '42501'],
      ['an unknown user id', { book_id: second.id, user_id: nowhere, role: 'viewer' }, '42501'],
      ['the co-author of another book', { book_id: second.id, user_id: users.coauthor.user.id, role: 'viewer' }, null],
      ['the owner themself', { book_id: second.id, user_id: owner.user.id, role: 'owner' }, null],
    ];
    for (const [what, row, code] of cases) {
      const r = await owner.client.from('book_collaborators').insert(row).select('id');
      assert.equal(r.error?.code ?? null, code, `${what}: ${r.error?.message}`);
    }
    // Nor can an existing row be turned into one for a stranger.
    const moved = await owner.client
      .from('book_collaborators')
      .update({ user_id: users.stranger.user.id })
      .eq('book_id', second.id)
      .eq('user_id', users.coauthor.user.id)
      .select('id');
    assert.equal(moved.error?.code, '42501');
    // So the stranger's profile stays out of reach, and so does their e-mail.
    const seen = ok(await owner.client.from('profiles').select('id, email').eq('id', users.stranger.user.id));
    assert.deepEqual(seen, []);
    const probed = ok(await owner.client.from('profiles').select('id').eq('email', users.stranger.email));
    assert.deepEqual(probed, []);
    // A co-author's role can still be changed.
    const promoted = ok(
      await owner.client
        .from('book_collaborators')
        .update({ role: 'editor' })
        .eq('book_id', second.id)
        .eq('user_id', users.coauthor.user.id)
        .select('role'),
    );
    assert.deepEqual(promoted, [{ role: 'editor' }]);
  });

  test("a profile's e-mail is shown to its person and to the owner, to no other reader", async () => {
    const { owner, coauthor, editor } = users;
    // [reader, whose profile, the e-mail the reader gets (undefined: no row at all)]
    const cases = [
      ['the owner reads the co-author', owner, coauthor, coauthor.email],
      ['the owner reads the editor', owner, editor, editor.email],
      ['the co-author reads themself', coauthor, coauthor, coauthor.email],
      ['the co-author reads the owner', coauthor, owner, null],
      ['the co-author reads the editor', coauthor, editor, null],
      ['the editor reads the co-author', editor, coauthor, null],
      ['a stranger reads the owner', users.stranger, owner, undefined],
    ];
    for (const [what, reader, whose, email] of cases) {
      const rows = ok(await reader.client.from('profiles').select('id, email').eq('id', whose.user.id), what);
      if (email === undefined) {
        assert.deepEqual(rows, [], what);
      } else {
        assert.deepEqual(rows, [{ id: whose.user.id, email }], what);
      }
    }
    // A hidden e-mail cannot be probed through a filter or an order either.
    const byEmail = ok(await coauthor.client.from('profiles').select('id').eq('email', owner.email));
    assert.deepEqual(byEmail, []);
    const byPattern = ok(await coauthor.client.from('profiles').select('id').ilike('email', 'owner-%'));
    assert.deepEqual(byPattern, []);
    // Names stay readable, as shared books and comments show them.
    const all = ok(await coauthor.client.from('profiles').select('id, email, full_name').eq('id', owner.user.id).single());
    assert.equal(all.email, null);
    assert.ok('full_name' in all);
  });
});

describe('policy order', () => {
  test('the policy answers before a foreign key error, whether or not the row exists', async () => {
    const me = users.stranger;
    const theirs = await book(users.other, 'Not yours');
    const series = ok(await users.other.client.from('series').insert({ name: 'Theirs' }).select().single());
    const mine = await book(me, 'Mine');
    // Each pair: another user's row that exists, and an id that does not; both answers alike.
    const cases = [
      ['a book in their series', (id) => me.client.from('books').insert({ title: `In ${id}`, series_id: id }), series.id],
      ['a part of their book', (id) => me.client.from('parts').insert({ book_id: id, title: 'P' }), theirs.id],
      ['a collaborator row on their book', (id) => me.client.from('book_collaborators').insert({ book_id: id, user_id: me.user.id, role: 'viewer' }), theirs.id],
      ['moving my book into their series', (id) => me.client.from('books').update({ series_id: id }).eq('id', mine.id).select('id'), series.id],
      ['a memo on their notebook', (id) => me.client.from('memos').insert({ notebook_id: id }), null],
    ];
    const notebook = ok(await users.other.client.from('notebooks').insert({ title: 'Theirs' }).select().single());
    cases[4][2] = notebook.id;
    for (const [what, write, existing] of cases) {
      for (const id of [existing, nowhere]) {
        const r = await write(id);
        assert.equal(r.error?.code, '42501', `${what} (${id === nowhere ? 'no such row' : 'exists'}): ${r.error?.message}`);
        assert.equal(r.status, 403, what);
      }
    }
  });

  test("an upsert that updates a row answers to the update policy", async () => {
    const c = users.stranger.client;
    const memo = ok(await c.from('memos').insert({ body: 'one' }).select().single());
    const cases = [
      ['sealing through an update', () => c.from('memos').update({ sealed: true }).eq('id', memo.id).select('id'), '42501'],
      ['sealing through an upsert of the row', () => c.from('memos').upsert({ id: memo.id, sealed: true }).select('id'), '42501'],
      ['editing through an upsert of the row', () => c.from('memos').upsert({ id: memo.id, body: 'two' }).select('id'), null],
      ['inserting a sealed memo through an upsert', () => c.from('memos').upsert({ body: 'new', sealed: true }).select('id'), null],
      ["taking over another user's memo", () => users.other.client.from('memos').upsert({ id: memo.id, user_id: users.other.user.id }).select('id'), '42501'],
    ];
    for (const [what, write, code] of cases) {
      const r = await write();
      assert.equal(r.error?.code ?? null, code, `${what}: ${r.error?.message}`);
    }
    const stored = ok(await c.from('memos').select('body, sealed').eq('id', memo.id).single());
    assert.deepEqual(stored, { body: 'two', sealed: false });
  });
});
