// The planner's tables through supabase-js: a book's characters, plot arcs and locations are
// seen and written by its owner and co-authors only, go with the book, and are counted only for
// those who plan it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, startServer } from './server.mjs';

let server, service;
const users = {};
before(async () => {
  server = await startServer();
  service = server.admin();
  for (const name of ['owner', 'coauthor', 'editor', 'viewer', 'stranger']) {
    users[name] = await server.user(name);
  }
});
after(async () => {
  await server?.stop();
});

const TABLES = {
  book_characters: { name: 'Protagonist (Template)', role: 'Protagonist', archetype: 'Hero', goals: 'Save the kingdom/world from dark forces', personality: null },
  book_plot_arcs: { name: 'The Journey', arc_type: 'Rising Action', description: 'The hero faces trials and gains allies', theme: null, central_question: null },
  book_locations: { name: 'The Enchanted Forest', location_type: 'Forest', description: 'A mystical forest filled with magic and danger' },
};

// A book of the owner with one row in each planner table, shared with every role.
async function plannedBook() {
  const c = users.owner.client;
  const [book] = ok(await c.from('books').insert({ title: 'Planned', user_id: users.owner.user.id }).select());
  for (const [table, row] of Object.entries(TABLES)) {
    ok(await c.from(table).insert({ ...row, book_id: book.id }).select(), `insert into ${table}`);
  }
  ok(await service.from('book_collaborators').insert([
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]));
  return book;
}

describe('planner tables', () => {
  test('owner and co-authors read and write; editors, viewers and strangers see nothing', async () => {
    const expected = { owner: true, coauthor: true, editor: false, viewer: false, stranger: false };
    for (const [who, plans] of Object.entries(expected)) {
      const book = await plannedBook();
      const c = users[who].client;
      for (const [table, row] of Object.entries(TABLES)) {
        const read = ok(await c.from(table).select('*').eq('book_id', book.id), `${who} reads ${table}`);
        assert.equal(read.length, plans ? 1 : 0, `${who} reads ${table}`);
        if (plans) assert.equal(read[0].name, row.name);
        const added = await c.from(table).insert({ book_id: book.id, name: `${who}'s` }).select();
        if (plans) ok(added, `${who} writes ${table}`);
        else assert.equal(added.error?.code, '42501', `${who} writes ${table}`);
        const changed = await c.from(table).update({ name: 'Renamed' }).eq('book_id', book.id).select();
        assert.equal(ok(changed).length, plans ? 2 : 0, `${who} updates ${table}`);
      }
    }
  });

  test('rows go with their book', async () => {
    const book = await plannedBook();
    ok(await users.owner.client.from('books').delete().eq('id', book.id));
    for (const table of Object.keys(TABLES)) {
      assert.deepEqual(ok(await service.from(table).select('id').eq('book_id', book.id)), [], table);
    }
  });

  test('a row cannot name a book the writer does not plan', async () => {
    const book = await plannedBook();
    const r = await users.stranger.client.from('book_characters').insert({ book_id: book.id, name: 'Intruder' });
    assert.equal(r.error?.code, '42501');
    const missing = await users.owner.client.from('book_locations').insert({ book_id: book.id });
    assert.equal(missing.error?.code, '23502');
  });

  test('planner counts show the planning material only to those who plan the book', async () => {
    const book = await plannedBook();
    for (const [who, n] of [['owner', 1], ['coauthor', 1], ['editor', 0], ['viewer', 0]]) {
      const counts = ok(await users[who].client.rpc('get_planner_counts_batch', { _book_ids: [book.id] }));
      assert.deepEqual(
        [counts[book.id].characters, counts[book.id].arcs, counts[book.id].locations],
        [n, n, n],
        who,
      );
    }
  });
});
