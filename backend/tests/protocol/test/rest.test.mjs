// Tables through supabase-js as two users, an anonymous caller and the service role: each sees
// and changes only what the test schema's policies allow.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let server, alice, bob, anon, service;
before(async () => {
  server = await startServer();
  alice = await server.user('alice');
  bob = await server.user('bob');
  anon = server.anon();
  service = server.admin();
  const authors = await service.from('authors').insert([
    { id: 1, name: 'Ada' },
    { id: 2, name: 'Grace' },
  ]);
  assert.equal(authors.error, null);
});
after(async () => {
  await server?.stop();
});

async function notebook(who, fields) {
  const { data, error } = await who.client.from('notebooks').insert(fields).select().single();
  assert.equal(error, null);
  return data;
}

describe('policies', () => {
  test('a user reads and changes only their own rows', async () => {
    const mine = await notebook(alice, { title: 'Private plans' });
    assert.equal(mine.user_id, alice.user.id);

    const seenByBob = await bob.client.from('notebooks').select('id').eq('id', mine.id);
    assert.deepEqual(seenByBob.data, []);
    const seenByAnon = await anon.from('notebooks').select('id').eq('id', mine.id);
    assert.deepEqual(seenByAnon.data, []);

    const update = await bob.client
      .from('notebooks')
      .update({ title: 'Taken over' })
      .eq('id', mine.id)
      .select();
    assert.deepEqual(update.data, []);
    const remove = await bob.client.from('notebooks').delete().eq('id', mine.id).select();
    assert.deepEqual(remove.data, []);
    const still = await alice.client.from('notebooks').select('title').eq('id', mine.id).single();
    assert.equal(still.data.title, 'Private plans');

    const all = await service.from('notebooks').select('id').eq('id', mine.id);
    assert.equal(all.data.length, 1, 'the service role bypasses policies');
  });

  test('rows written for someone else are refused with 42501', async () => {
    const forged = await bob.client
      .from('notebooks')
      .insert({ title: 'Forged', user_id: alice.user.id });
    assert.equal(forged.error.code, '42501');
    const byAnon = await anon.from('notebooks').insert({ title: 'Anonymous', user_id: alice.user.id });
    assert.ok(byAnon.error);
    const count = await service.from('notebooks').select('id').in('title', ['Forged', 'Anonymous']);
    assert.deepEqual(count.data, []);
  });

  test('shared rows are readable by everyone; a table without policy by nobody', async () => {
    const shared = await notebook(alice, { title: 'Shared notes', shared: true });
    const byAnon = await anon.from('notebooks').select('title').eq('id', shared.id).single();
    assert.equal(byAnon.data.title, 'Shared notes');
    const byBob = await bob.client.from('notebooks').select('title').eq('id', shared.id);
    assert.equal(byBob.data.length, 1);

    await service.from('vault').insert({ id: 1, secret: 'hidden' });
    for (const client of [anon, alice.client]) {
      const { data, error } = await client.from('vault').select('*');
      assert.ok(error || data.length === 0, 'vault must stay unreachable');
    }
    const write = await alice.client.from('vault').insert({ id: 2, secret: 'x' });
    assert.ok(write.error);
  });
});

describe('queries', () => {
  test('bulk insert keeps order; embeds, counts, single and maybeSingle', async () => {
    const book = await notebook(alice, { title: 'Structured', author_id: 1, tags: ['a', 'b'] });
    const rows = ['one', 'two', 'three', 'four'].map((title, i) => ({
      notebook_id: book.id,
      title,
      position: 3 - i,
      word_count: 10 * i,
    }));
    const inserted = await alice.client.from('pages').insert(rows).select('title');
    assert.deepEqual(
      inserted.data.map((r) => r.title),
      ['one', 'two', 'three', 'four'],
    );

    const tree = await alice.client
      .from('notebooks')
      .select('title, authors(name), pages(title, position)')
      .eq('id', book.id)
      .order('position', { referencedTable: 'pages' })
      .single();
    assert.equal(tree.error, null);
    assert.equal(tree.data.authors.name, 'Ada');
    assert.deepEqual(
      tree.data.pages.map((p) => p.title),
      ['four', 'three', 'two', 'one'],
    );

    const counted = await alice.client
      .from('notebooks')
      .select('id, pages(count)')
      .eq('id', book.id)
      .single();
    assert.deepEqual(counted.data.pages, [{ count: 4 }]);

    const exact = await alice.client
      .from('pages')
      .select('*', { count: 'exact' })
      .eq('notebook_id', book.id)
      .range(0, 1);
    assert.equal(exact.count, 4);
    assert.equal(exact.data.length, 2);

    const none = await alice.client.from('notebooks').select().eq('title', 'absent').single();
    assert.equal(none.error.code, 'PGRST116');
    const maybe = await alice.client.from('notebooks').select().eq('title', 'absent').maybeSingle();
    assert.equal(maybe.error, null);
    assert.equal(maybe.data, null);
  });

  test("a read's JSON holds every stored type as written, escapes included, with casts, paths and embeds", async () => {
    const title = 'Quote " back\\ slash \n line \t tab \u0001 \u001f ünï 😀 </script>';
    const data = { n: 1.5, big: 12345678901, nested: { list: [true, null, 'x'] }, s: 'a"b' };
    const book = await notebook(alice, { title, position: -7, tags: ['a', 'b, c'], data, shared: true, author_id: 2 });
    const { error } = await alice.client.from('pages').insert({ notebook_id: book.id, title: null, position: 2 });
    assert.equal(error, null);
    const read = await alice.client
      .from('notebooks')
      .select(
        'id, t:title, position, p:position::text, n:position::numeric, b:shared, tags, data, first:data->nested->list->0, s:data->>s, created_at, authors(name), pages(title, position, word_count)',
      )
      .eq('id', book.id)
      .single();
    assert.equal(read.error, null);
    assert.deepEqual(read.data, {
      id: book.id,
      t: title,
      position: -7,
      p: '-7',
      n: -7,
      b: true,
      tags: ['a', 'b, c'],
      data,
      first: true,
      s: 'a"b',
      created_at: book.created_at,
      authors: { name: 'Grace' },
      pages: [{ title: null, position: 2, word_count: 0 }],
    });
    assert.match(book.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/);
    const raw = await fetch(`${server.url}/rest/v1/notebooks?select=title,shared,position&id=eq.${book.id}`, {
      headers: { apikey: server.publishableKey, authorization: `Bearer ${alice.session.access_token}` },
    });
    assert.equal(
      await raw.text(),
      `[{"title":"Quote \\" back\\\\ slash \\n line \\t tab \\u0001 \\u001f ünï 😀 </script>","shared":true,"position":-7}]`,
    );
  });

  test('an order that ends on the primary key, or ties, and nulls where they sort', async () => {
    const book = await notebook(alice, { title: 'Ordered' });
    const rows = [
      { title: 'b', position: 1 },
      { title: 'a', position: null },
      { title: 'c', position: 1 },
      { title: 'a', position: 0 },
      { title: null, position: 1 },
    ].map((r) => ({ ...r, notebook_id: book.id }));
    const inserted = await alice.client.from('pages').insert(rows).select('id, title');
    assert.equal(inserted.error, null);
    const ids = inserted.data.map((r) => r.id);
    const read = async (q) => {
      const { data, error } = await q(alice.client.from('pages').select('id, title, position').eq('notebook_id', book.id));
      assert.equal(error, null);
      return data.map((r) => ids.indexOf(r.id));
    };
    const byId = [...ids].sort().map((id) => ids.indexOf(id));
    assert.deepEqual(await read((q) => q.order('notebook_id').order('id')), byId);
    assert.deepEqual(await read((q) => q.order('id', { ascending: false })), [...byId].reverse());
    // Ties keep insertion order; nulls last ascending and first descending, unless asked.
    assert.deepEqual(await read((q) => q.order('position')), [3, 0, 2, 4, 1]);
    assert.deepEqual(await read((q) => q.order('position', { ascending: false })), [1, 0, 2, 4, 3]);
    assert.deepEqual(await read((q) => q.order('position', { nullsFirst: true })), [1, 3, 0, 2, 4]);
    assert.deepEqual(await read((q) => q.order('title').order('position')), [3, 1, 0, 2, 4]);
    assert.deepEqual(await read((q) => q.order('notebook_id')), [0, 1, 2, 3, 4]);
  });

  test('upsert on the unique key updates the existing row', async () => {
    const first = await alice.client
      .from('notebooks')
      .upsert({ title: 'Upserted', position: 1 }, { onConflict: 'user_id,title' })
      .select()
      .single();
    assert.equal(first.error, null);
    const second = await alice.client
      .from('notebooks')
      .upsert({ title: 'Upserted', position: 2 }, { onConflict: 'user_id,title' })
      .select()
      .single();
    assert.equal(second.error, null);
    assert.equal(second.data.id, first.data.id);
    assert.equal(second.data.position, 2);
    const dup = await alice.client.from('notebooks').insert({ title: 'Upserted' });
    assert.equal(dup.error.code, '23505');
  });

  test('filters with SQL-like text match literally', async () => {
    const evil = "x'); DROP TABLE notebooks; --";
    const row = await notebook(alice, { title: evil });
    const found = await alice.client.from('notebooks').select('title').eq('title', evil);
    assert.deepEqual(found.data, [{ title: evil }]);
    const like = await alice.client.from('notebooks').select('id').like('title', "%' OR '1'='1%");
    assert.deepEqual(like.data, []);
    const orFilter = await alice.client
      .from('notebooks')
      .select('id')
      .or(`title.eq.${'"' + evil.replace(/"/g, '\\"') + '"'},position.eq.99`);
    assert.equal(orFilter.error, null);
    assert.deepEqual(orFilter.data, [{ id: row.id }]);
  });

  test('an unknown procedure answers an error, not a crash', async () => {
    const { error } = await alice.client.rpc('no_such_procedure', { p_x: 1 });
    assert.ok(error);
    assert.ok(error.code);
  });
});
