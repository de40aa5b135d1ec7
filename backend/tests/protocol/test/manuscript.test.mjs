// Books and their manuscript tree through supabase-js: who may read and write what, the word
// totals the backend keeps, what a delete takes with it, and the planner counts procedure.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, startServer } from './server.mjs';

let server, service, anon;
const users = {};
before(async () => {
  server = await startServer();
  service = server.admin();
  anon = server.anon();
  for (const name of ['owner', 'coauthor', 'editor', 'viewer', 'stranger']) {
    users[name] = await server.user(name);
  }
});
after(async () => {
  await server?.stop();
});

async function insert(client, table, rows) {
  return ok(await client.from(table).insert(rows).select(), `insert into ${table}`);
}

// A book of `who` with one part holding one chapter, and one chapter without a part, each
// with a section; shared with the co-author, the editor and the viewer.
async function sharedBook(who = users.owner, title = 'The Salt Road') {
  const c = who.client;
  const [book] = await insert(c, 'books', { title, user_id: who.user.id });
  const [part] = await insert(c, 'parts', { book_id: book.id, title: 'Part 1', order_index: 0 });
  const [inPart, loose] = await insert(c, 'chapters', [
    { book_id: book.id, part_id: part.id, title: 'Chapter 1', order_index: 0 },
    { book_id: book.id, title: 'Chapter 2', order_index: 1 },
  ]);
  const [s1, s2] = await insert(c, 'sections', [
    { chapter_id: inPart.id, title: 'Section 1', word_count: 100, content: { html: '<p>a</p>' } },
    { chapter_id: loose.id, title: 'Section 1', word_count: 50, content: {} },
  ]);
  // As an accepted invitation does: the server adds them (an owner cannot add strangers).
  await insert(service, 'book_collaborators', [
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]);
  return { book, part, inPart, loose, s1, s2 };
}

async function totals(bookId) {
  const book = ok(
    await service
      .from('books')
      .select('current_word_count, parts(id, word_count), chapters(id, word_count, sections(word_count))')
      .eq('id', bookId)
      .single(),
  );
  return book;
}

// Every total equals the sum of the sections below it.
async function assertTotalsRight(bookId) {
  const book = await totals(bookId);
  const chapters = ok(await service.from('chapters').select('id, part_id, word_count, sections(word_count)').eq('book_id', bookId));
  let sum = 0;
  const byPart = new Map();
  for (const c of chapters) {
    const s = c.sections.reduce((n, x) => n + x.word_count, 0);
    assert.equal(c.word_count, s, `chapter ${c.id} total`);
    sum += s;
    if (c.part_id) byPart.set(c.part_id, (byPart.get(c.part_id) ?? 0) + s);
  }
  for (const p of book.parts) assert.equal(p.word_count, byPart.get(p.id) ?? 0, `part ${p.id} total`);
  assert.equal(book.current_word_count, sum, 'book total');
  return book;
}

describe('access by role', () => {
  // For each role: may it see the book's rows, and may it change them?
  const expected = {
    owner: { read: true, writeTree: true, writeBook: true },
    coauthor: { read: true, writeTree: true, writeBook: false },
    editor: { read: true, writeTree: true, writeBook: false },
    viewer: { read: true, writeTree: false, writeBook: false },
    stranger: { read: false, writeTree: false, writeBook: false },
    anon: { read: false, writeTree: false, writeBook: false },
  };

  for (const [role, may] of Object.entries(expected)) {
    test(`${role}: read ${may.read}, write the manuscript ${may.writeTree}, the book ${may.writeBook}`, async () => {
      const tree = await sharedBook();
      const client = role === 'anon' ? anon : users[role].client;
      const ids = {
        books: tree.book.id,
        parts: tree.part.id,
        chapters: tree.inPart.id,
        sections: tree.s1.id,
      };
      for (const [table, id] of Object.entries(ids)) {
        const seen = await client.from(table).select('id').eq('id', id);
        assert.equal((seen.data ?? []).length, may.read ? 1 : 0, `${role} reads ${table}`);
      }
      const collaborators = await client.from('book_collaborators').select('id').eq('book_id', tree.book.id);
      assert.equal((collaborators.data ?? []).length, may.read ? 3 : 0, `${role} reads collaborators`);

      // Updates: the manuscript tables, then the book row.
      for (const [table, id] of Object.entries(ids)) {
        if (table === 'books') continue;
        const r = await client.from(table).update({ title: `${role} was here` }).eq('id', id).select('id');
        const changed = (r.data ?? []).length === 1;
        assert.equal(changed, may.writeTree, `${role} updates ${table}`);
      }
      const bookUpdate = await client.from('books').update({ title: `${role} book` }).eq('id', tree.book.id).select('id');
      assert.equal((bookUpdate.data ?? []).length === 1, may.writeBook, `${role} updates the book`);

      // Inserts under the book.
      const part = await client.from('parts').insert({ book_id: tree.book.id, title: 'Extra' }).select('id');
      assert.equal(part.error === null, may.writeTree, `${role} inserts a part`);
      if (!may.writeTree) assert.equal(part.error.code, '42501');
      const section = await client.from('sections').insert({ chapter_id: tree.loose.id, title: 'Extra' }).select('id');
      assert.equal(section.error === null, may.writeTree, `${role} inserts a section`);
      const invite = await client
        .from('book_collaborators')
        .insert({ book_id: tree.book.id, user_id: users.stranger.user.id, role: 'co_author' })
        .select('id');
      // Nobody adds a stranger, not even the owner: that would reveal the stranger's profile.
      assert.equal(invite.error?.code, '42501', `${role} adds a stranger as collaborator`);

      // Only the owner manages the collaborators.
      const promote = await client
        .from('book_collaborators')
        .update({ role: 'co_author' })
        .eq('book_id', tree.book.id)
        .eq('user_id', users.viewer.user.id)
        .select('id');
      assert.equal((promote.data ?? []).length === 1, role === 'owner', `${role} changes a role`);

      // Deletes: a section, a part, then the book itself (only its owner).
      const gone = await client.from('sections').delete().eq('id', tree.s2.id).select('id');
      assert.equal((gone.data ?? []).length === 1, may.writeTree, `${role} deletes a section`);
      const partGone = await client.from('parts').delete().eq('id', tree.part.id).select('id');
      assert.equal((partGone.data ?? []).length === 1, may.writeTree, `${role} deletes a part`);
      const revoked = await client
        .from('book_collaborators')
        .delete()
        .eq('book_id', tree.book.id)
        .eq('user_id', users.editor.user.id)
        .select('id');
      assert.equal((revoked.data ?? []).length === 1, role === 'owner', `${role} removes a collaborator`);
      const bookGone = await client.from('books').delete().eq('id', tree.book.id).select('id');
      assert.equal((bookGone.data ?? []).length === 1, role === 'owner', `${role} deletes the book`);
    });
  }

  test("people who share a book see each other's profiles; nobody else does", async () => {
    const [owner, viewer, editor, outsider] = await Promise.all(
      ['profile-owner', 'profile-viewer', 'profile-editor', 'profile-outsider'].map((n) => server.user(n)),
    );
    const [book] = await insert(owner.client, 'books', { title: 'Names', user_id: owner.user.id });
    const [, viewerRow] = await insert(service, 'book_collaborators', [
      { book_id: book.id, user_id: editor.user.id, role: 'editor' },
      { book_id: book.id, user_id: viewer.user.id, role: 'viewer' },
    ]);
    const sees = async (reader, whose) =>
      ((await reader.client.from('profiles').select('id, full_name').eq('id', whose.user.id)).data ?? []).length === 1;
    const cases = [
      ['a collaborator, the owner', viewer, owner, true],
      ['a collaborator, another collaborator', viewer, editor, true],
      ['the owner, a collaborator', owner, viewer, true],
      ['an outsider, the owner', outsider, owner, false],
      ['an outsider, a collaborator', outsider, viewer, false],
      ['a collaborator, an outsider', viewer, outsider, false],
    ];
    for (const [what, reader, whose, visible] of cases) {
      assert.equal(await sees(reader, whose), visible, what);
    }
    const anonymous = await anon.from('profiles').select('id').eq('id', owner.user.id);
    assert.deepEqual(anonymous.data ?? [], []);
    // Seeing is not changing.
    const changed = await viewer.client.from('profiles').update({ full_name: 'Renamed' }).eq('id', owner.user.id).select('id');
    assert.deepEqual(changed.data ?? [], []);
    // When the collaboration ends, so does the view.
    ok(await owner.client.from('book_collaborators').delete().eq('id', viewerRow.id));
    assert.equal(await sees(viewer, owner), false, 'a former collaborator, the owner');
    assert.equal(await sees(viewer, editor), false, 'a former collaborator, a collaborator');
  });

  test('a collaborator cannot be given the owner role, nor a made-up one', async () => {
    await sharedBook();
    const c = users.owner.client;
    // The co-author shares the owner's other book, so only the role can refuse them here.
    const [book] = await insert(c, 'books', { title: 'Second', user_id: users.owner.user.id });
    for (const role of ['owner', 'admin']) {
      const r = await c.from('book_collaborators').insert({ book_id: book.id, user_id: users.coauthor.user.id, role });
      assert.equal(r.error?.code, '42501', role);
    }
    ok(await c.from('book_collaborators').insert({ book_id: book.id, user_id: users.coauthor.user.id, role: 'viewer' }));
    const self = await c.from('book_collaborators').insert({ book_id: book.id, user_id: users.owner.user.id, role: 'owner' });
    assert.equal(self.error, null);
  });

  test('a book cannot be put into somebody else\'s series', async () => {
    const [theirs] = await insert(users.stranger.client, 'series', { name: 'Not yours', user_id: users.stranger.user.id });
    const r = await users.owner.client.from('books').insert({ title: 'Intruder', user_id: users.owner.user.id, series_id: theirs.id });
    assert.equal(r.error?.code, '42501');
    const [mine] = await insert(users.owner.client, 'series', { name: 'Mine', user_id: users.owner.user.id });
    await insert(users.owner.client, 'books', { title: 'Inside', user_id: users.owner.user.id, series_id: mine.id, series_order: 1 });
    const seen = await users.stranger.client.from('series').select('id').eq('id', mine.id);
    assert.deepEqual(seen.data, []);
  });

  test('a chapter cannot join a part of another book', async () => {
    const a = await sharedBook();
    const b = await sharedBook();
    const r = await users.owner.client.from('chapters').update({ part_id: b.part.id }).eq('id', a.loose.id);
    assert.equal(r.error?.code, '23503');
    const stranger = await sharedBook(users.stranger, 'Elsewhere');
    const into = await users.owner.client
      .from('chapters')
      .insert({ book_id: a.book.id, part_id: stranger.part.id, title: 'Smuggled' });
    assert.ok(into.error, 'refused');
  });
});

describe('word totals', () => {
  test('follow inserts, updates, moves and deletes', async () => {
    const t = await sharedBook();
    let book = await assertTotalsRight(t.book.id);
    assert.equal(book.current_word_count, 150);

    const c = users.editor.client;
    ok(await c.from('sections').update({ word_count: 130 }).eq('id', t.s1.id));
    book = await assertTotalsRight(t.book.id);
    assert.equal(book.current_word_count, 180);

    // Move the section out of the part into the loose chapter.
    ok(await c.from('sections').update({ chapter_id: t.loose.id }).eq('id', t.s1.id));
    book = await assertTotalsRight(t.book.id);
    assert.equal(book.parts[0].word_count, 0);

    // Move the loose chapter into the part, then take it out again.
    ok(await c.from('chapters').update({ part_id: t.part.id }).eq('id', t.loose.id));
    book = await assertTotalsRight(t.book.id);
    assert.equal(book.parts[0].word_count, 180);
    ok(await c.from('chapters').update({ part_id: null }).eq('id', t.loose.id));
    await assertTotalsRight(t.book.id);

    ok(await c.from('sections').delete().eq('id', t.s2.id));
    book = await assertTotalsRight(t.book.id);
    assert.equal(book.current_word_count, 130);

    ok(await c.from('chapters').delete().eq('id', t.loose.id));
    book = await assertTotalsRight(t.book.id);
    assert.equal(book.current_word_count, 0);
  });

  test('a part deleted leaves its chapters in the book, totals unchanged', async () => {
    const t = await sharedBook();
    ok(await users.owner.client.from('parts').delete().eq('id', t.part.id));
    const chapter = ok(await service.from('chapters').select('part_id, word_count').eq('id', t.inPart.id).single());
    assert.deepEqual(chapter, { part_id: null, word_count: 100 });
    const book = await assertTotalsRight(t.book.id);
    assert.equal(book.current_word_count, 150);
  });

  test('totals written by a client are replaced by the sums', async () => {
    const t = await sharedBook();
    const c = users.owner.client;
    const ch = ok(await c.from('chapters').update({ word_count: 99999 }).eq('id', t.inPart.id).select('word_count').single());
    assert.equal(ch.word_count, 100, 'the answer already shows the sum');
    ok(await c.from('parts').update({ word_count: 7 }).eq('id', t.part.id));
    ok(await c.from('books').update({ current_word_count: 1e6 }).eq('id', t.book.id));
    await assertTotalsRight(t.book.id);

    // New rows cannot start with made-up totals either; an imported chapter's total becomes
    // the sum of the sections written with it.
    const [b] = await insert(c, 'books', { title: 'Inflated', user_id: users.owner.user.id, current_word_count: 500 });
    assert.equal(b.current_word_count, 0);
    const [p] = await insert(c, 'parts', { book_id: b.id, title: 'P', word_count: 40 });
    assert.equal(p.word_count, 0);
    const [imported] = await insert(c, 'chapters', { book_id: b.id, part_id: p.id, title: 'Chapter 1', word_count: 12, status: 'draft' });
    await insert(c, 'sections', [
      { chapter_id: imported.id, title: 'Scene 1', order_index: 1, word_count: 5 },
      { chapter_id: imported.id, title: 'Scene 2', order_index: 2, word_count: 7 },
    ]);
    const book = await assertTotalsRight(b.id);
    assert.equal(book.current_word_count, 12);
  });

  test('bad counts are refused', async () => {
    const t = await sharedBook();
    const c = users.owner.client;
    const negative = await c.from('sections').update({ word_count: -5 }).eq('id', t.s1.id);
    assert.equal(negative.error?.code, '23514');
    const target = await c.from('chapters').insert({ book_id: t.book.id, title: 'x', target_word_count: -1 });
    assert.equal(target.error?.code, '23514');
    const purpose = await c.from('chapters').update({ purpose: 'p'.repeat(501) }).eq('id', t.loose.id);
    assert.equal(purpose.error?.code, '23514');
    await assertTotalsRight(t.book.id);
  });

  test('concurrent saves of sections of one chapter lose no update', async () => {
    const t = await sharedBook();
    const sections = await insert(
      users.owner.client,
      'sections',
      Array.from({ length: 8 }, (_, i) => ({ chapter_id: t.inPart.id, title: `S${i}`, order_index: i + 1 })),
    );
    const writers = [users.owner.client, users.coauthor.client, users.editor.client];
    const final = new Map();
    const saves = [];
    for (let round = 0; round < 6; round++) {
      sections.forEach((s, i) => {
        const words = 10 * round + i + 1;
        final.set(s.id, words);
        const client = writers[(round + i) % writers.length];
        saves.push(
          client
            .from('sections')
            .update({ word_count: words, content: { html: `<p>${words}</p>` }, updated_at: new Date().toISOString() })
            .eq('id', s.id)
            .then((r) => ({ ...r, round, id: s.id })),
        );
      });
      // Each round's writes go out together; the next round waits so "last" is well defined.
      const results = await Promise.all(saves.splice(0));
      for (const r of results) assert.equal(r.error, null, r.error?.message);
    }
    const book = await assertTotalsRight(t.book.id);
    const expected = 100 + 50 + [...final.values()].reduce((a, b) => a + b, 0);
    assert.equal(book.current_word_count, expected);
  });

  test('a mixed run of concurrent inserts, updates, moves and deletes keeps every total exact', async () => {
    const t = await sharedBook();
    const owner = users.owner.client;
    const [part2] = await insert(owner, 'parts', { book_id: t.book.id, title: 'Part 2', order_index: 1 });
    const more = await insert(owner, 'chapters', [
      { book_id: t.book.id, part_id: part2.id, title: 'Chapter 3', order_index: 2 },
      { book_id: t.book.id, part_id: part2.id, title: 'Chapter 4', order_index: 3 },
      { book_id: t.book.id, title: 'Chapter 5', order_index: 4 },
    ]);
    const chapters = [t.inPart.id, t.loose.id, ...more.map((c) => c.id)];
    const parts = [t.part.id, part2.id];
    // A fixed pseudo-random sequence, so a failure repeats.
    let seed = 12345;
    const next = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const words = () => next(700);
    const sections = (
      await insert(
        owner,
        'sections',
        Array.from({ length: 12 }, (_, i) => ({ chapter_id: chapters[i % chapters.length], title: `S${i}`, word_count: words() })),
      )
    ).map((s) => s.id);
    sections.push(t.s1.id, t.s2.id);
    const writers = [users.owner.client, users.coauthor.client, users.editor.client];

    for (let round = 0; round < 8; round++) {
      // Each round's writes go out at once, each on a section of its own.
      const pool = [...sections];
      const take = () => pool.splice(next(pool.length), 1)[0];
      const ops = [];
      for (let k = 0; k < 6; k++) {
        const c = writers[(round + k) % writers.length].from('sections');
        const kind = next(5);
        if (kind === 0) {
          ops.push(
            c
              .insert([
                { chapter_id: chapters[next(chapters.length)], title: 'New', word_count: words() },
                { chapter_id: chapters[next(chapters.length)], title: 'New', word_count: words() },
              ])
              .select('id')
              .then((r) => (r.data && sections.push(...r.data.map((s) => s.id)), r)),
          );
        } else if (kind === 1) {
          ops.push(c.update({ word_count: words() }).eq('id', take()));
        } else if (kind === 2) {
          const change = { chapter_id: chapters[next(chapters.length)] };
          if (next(2)) change.word_count = words();
          ops.push(c.update(change).eq('id', take()));
        } else if (kind === 3) {
          const id = take();
          sections.splice(sections.indexOf(id), 1);
          ops.push(c.delete().eq('id', id));
        } else {
          ops.push(c.update({ word_count: words(), content: { html: '<p>x</p>' } }).eq('id', take()));
        }
      }
      for (const r of await Promise.all(ops)) assert.equal(r.error, null, r.error?.message);
      await assertTotalsRight(t.book.id);

      // Between rounds the tree changes: a chapter changes part, or goes and another comes.
      const chapter = chapters[next(chapters.length)];
      if (round % 3 === 2) {
        ok(await owner.from('chapters').delete().eq('id', chapter));
        chapters.splice(chapters.indexOf(chapter), 1);
        const left = new Set(ok(await owner.from('sections').select('id').in('id', sections)).map((s) => s.id));
        sections.splice(0, sections.length, ...sections.filter((id) => left.has(id)));
        const [fresh] = await insert(owner, 'chapters', { book_id: t.book.id, part_id: parts[next(2)], title: 'Fresh', word_count: 999 });
        chapters.push(fresh.id);
      } else {
        const part = next(3) === 0 ? null : parts[next(2)];
        ok(await owner.from('chapters').update({ part_id: part, word_count: 1 }).eq('id', chapter));
      }
      await assertTotalsRight(t.book.id);
    }
  });
});

describe('deletes', () => {
  test('a book takes its whole tree and its collaborators with it', async () => {
    const t = await sharedBook();
    ok(await users.owner.client.from('books').delete().eq('id', t.book.id));
    for (const [table, column, id] of [
      ['parts', 'book_id', t.book.id],
      ['chapters', 'book_id', t.book.id],
      ['sections', 'id', t.s1.id],
      ['book_collaborators', 'book_id', t.book.id],
    ]) {
      const left = ok(await service.from(table).select('id').eq(column, id));
      assert.deepEqual(left, [], table);
    }
  });

  test('a series deleted leaves its books standalone', async () => {
    const c = users.owner.client;
    const [series] = await insert(c, 'series', { name: 'Saga', user_id: users.owner.user.id });
    const [book] = await insert(c, 'books', { title: 'Book one', user_id: users.owner.user.id, series_id: series.id, series_order: 1 });
    ok(await c.from('series').delete().eq('id', series.id));
    const after = ok(await c.from('books').select('series_id, series_order').eq('id', book.id).single());
    assert.equal(after.series_id, null);
  });
});

describe('get_planner_counts_batch', () => {
  test('answers every count for the books the caller may plan, and only those', async () => {
    const mine = await sharedBook();
    const theirs = await sharedBook(users.stranger, 'Private');
    const ids = [mine.book.id, theirs.book.id, '00000000-0000-4000-8000-000000000000'];
    const owner = ok(await users.owner.client.rpc('get_planner_counts_batch', { _book_ids: ids }));
    assert.deepEqual(Object.keys(owner), [mine.book.id]);
    assert.equal(owner[mine.book.id].outline, 0);
    assert.equal(Object.keys(owner[mine.book.id]).length, 18);
    const stranger = ok(await users.stranger.client.rpc('get_planner_counts_batch', { _book_ids: ids }));
    assert.deepEqual(Object.keys(stranger), [theirs.book.id]);
    // Both books are shared with the viewer, who never sees planning material.
    const viewer = ok(await users.viewer.client.rpc('get_planner_counts_batch', { _book_ids: ids }));
    assert.deepEqual(viewer, {});
    const nobody = ok(await anon.rpc('get_planner_counts_batch', { _book_ids: ids }));
    assert.deepEqual(nobody, {});
  });

  test('refuses what is not a list of book ids', async () => {
    for (const args of [{}, { _book_ids: 'x' }, { _book_ids: ["1' OR 1=1 --"] }]) {
      const r = await users.owner.client.rpc('get_planner_counts_batch', args);
      assert.equal(r.error?.code, '22P02', JSON.stringify(args));
    }
  });
});

describe('reorder_manuscript_group', () => {
  const reorder = (client, args) => client.rpc('reorder_manuscript_group', args);
  const keys = async (table, ids) => {
    const rows = ok(await service.from(table).select('id, order_index').in('id', ids));
    return Object.fromEntries(rows.map((r) => [r.id, r.order_index]));
  };

  // Four parts of one book with keys 0, 5, 5, 9 (keys need not be contiguous nor unique).
  async function fourParts() {
    const t = await sharedBook();
    const more = await insert(users.owner.client, 'parts', [
      { book_id: t.book.id, title: 'Part 2', order_index: 5 },
      { book_id: t.book.id, title: 'Part 3', order_index: 5 },
      { book_id: t.book.id, title: 'Part 4', order_index: 9 },
    ]);
    return { ...t, parts: [t.part, ...more] };
  }

  // Who may reorder: the owner, co-authors and editors; a viewer, a stranger and nobody may not,
  // and their call writes nothing.
  const mayReorder = { owner: true, coauthor: true, editor: true, viewer: false, stranger: false, anon: false };
  for (const [role, may] of Object.entries(mayReorder)) {
    test(`${role} ${may ? 'may' : 'may not'} reorder the parts`, async () => {
      const t = await fourParts();
      const [p1, p2, p3, p4] = t.parts.map((p) => p.id);
      const before = await keys('parts', [p1, p2, p3, p4]);
      const client = role === 'anon' ? anon : users[role].client;
      const r = await reorder(client, { p_kind: 'part', p_book_id: t.book.id, p_parent_id: null, p_ids: [p3, p1, p2, p4] });
      if (may) {
        assert.equal(r.error, null, JSON.stringify(r.error));
        assert.deepEqual(r.data.map((x) => x.id), [p3, p1, p2, p4]);
        assert.deepEqual(await keys('parts', [p1, p2, p3, p4]), { [p3]: 0, [p1]: 1, [p2]: 2, [p4]: 3 });
      } else {
        assert.equal(r.error?.code, '42501');
        assert.equal(r.status, role === 'anon' ? 401 : 403);
        assert.deepEqual(await keys('parts', [p1, p2, p3, p4]), before);
      }
    });
  }

  test('a group named only in part keeps its other rows after the listed ones', async () => {
    const t = await fourParts();
    const [p1, p2, p3, p4] = t.parts.map((p) => p.id);
    ok(await reorder(users.owner.client, { p_kind: 'part', p_book_id: t.book.id, p_ids: [p4] }));
    assert.deepEqual(await keys('parts', [p1, p2, p3, p4]), { [p4]: 0, [p1]: 1, [p2]: 2, [p3]: 3 });
  });

  test('a chapter moved into another part renumbers that part; the group it left keeps its keys', async () => {
    const t = await sharedBook();
    const c = users.editor.client;
    const [a, b] = await insert(c, 'chapters', [
      { book_id: t.book.id, part_id: t.part.id, title: 'Chapter A', order_index: 4 },
      { book_id: t.book.id, title: 'Chapter B', order_index: 7 },
    ]);
    // Loose chapters: Chapter 2 (key 1) and B (key 7); the part: Chapter 1 (0), A (4).
    // Drop Chapter 2 onto Chapter 1: it takes Chapter 1's place in the part.
    const r = ok(
      await reorder(c, { p_kind: 'chapter', p_book_id: t.book.id, p_parent_id: t.part.id, p_ids: [t.loose.id, t.inPart.id, a.id] }),
    );
    assert.deepEqual(r, [
      { id: t.loose.id, order_index: 0 },
      { id: t.inPart.id, order_index: 1 },
      { id: a.id, order_index: 2 },
    ]);
    const moved = ok(await service.from('chapters').select('part_id').eq('id', t.loose.id).single());
    assert.equal(moved.part_id, t.part.id);
    assert.deepEqual(await keys('chapters', [b.id]), { [b.id]: 7 });
    const book = await assertTotalsRight(t.book.id);
    assert.equal(book.parts[0].word_count, 150);

    // And back out into the chapters without a part, at the end.
    ok(await reorder(c, { p_kind: 'chapter', p_book_id: t.book.id, p_parent_id: null, p_ids: [b.id, t.loose.id] }));
    assert.deepEqual(await keys('chapters', [b.id, t.loose.id]), { [b.id]: 0, [t.loose.id]: 1 });
    assert.equal((await assertTotalsRight(t.book.id)).parts[0].word_count, 100);
  });

  test('a section moved to another chapter takes its words with it', async () => {
    const t = await sharedBook();
    ok(await reorder(users.coauthor.client, { p_kind: 'section', p_book_id: t.book.id, p_parent_id: t.loose.id, p_ids: [t.s2.id, t.s1.id] }));
    const rows = ok(await service.from('sections').select('id, chapter_id, order_index').in('id', [t.s1.id, t.s2.id]));
    assert.deepEqual(
      Object.fromEntries(rows.map((s) => [s.id, [s.chapter_id, s.order_index]])),
      { [t.s2.id]: [t.loose.id, 0], [t.s1.id]: [t.loose.id, 1] },
    );
    const book = await assertTotalsRight(t.book.id);
    assert.equal(book.parts[0].word_count, 0);
    assert.equal(book.current_word_count, 150);
  });

  test('concurrent drops on one group leave it numbered 0 to n-1 in one of the orders asked for', async () => {
    const t = await fourParts();
    const ids = t.parts.map((p) => p.id);
    const orders = [
      [ids[3], ids[2], ids[1], ids[0]],
      [ids[1], ids[3], ids[0], ids[2]],
      [ids[2], ids[0], ids[3], ids[1]],
      [ids[0], ids[1], ids[2], ids[3]],
    ];
    const clients = [users.owner.client, users.coauthor.client, users.editor.client, users.owner.client];
    const answers = await Promise.all(
      orders.map((order, i) => reorder(clients[i], { p_kind: 'part', p_book_id: t.book.id, p_ids: order })),
    );
    for (const a of answers) assert.equal(a.error, null, JSON.stringify(a.error));
    const k = await keys('parts', ids);
    const final = [...ids].sort((a, b) => k[a] - k[b]);
    assert.deepEqual(Object.values(k).sort(), [0, 1, 2, 3]);
    assert.ok(orders.some((o) => JSON.stringify(o) === JSON.stringify(final)), JSON.stringify(final));
  });

  test('ids or groups of another book, and malformed lists, are refused with nothing written', async () => {
    const t = await fourParts();
    const other = await sharedBook(users.owner, 'Another Book');
    const [p1, p2, p3, p4] = t.parts.map((p) => p.id);
    const c = users.owner.client;
    const before = {
      parts: await keys('parts', [p1, p2, p3, p4]),
      chapters: await keys('chapters', [t.inPart.id, t.loose.id, other.inPart.id]),
      sections: await keys('sections', [t.s1.id, t.s2.id, other.s1.id]),
    };
    const cases = [
      // The last id belongs to the other book: the valid ones before it are not written either.
      { p_kind: 'part', p_book_id: t.book.id, p_ids: [p4, p3, p2, other.part.id] },
      // A chapter of another book moved into this book's part, and into the other book's part.
      { p_kind: 'chapter', p_book_id: t.book.id, p_parent_id: t.part.id, p_ids: [t.loose.id, other.inPart.id] },
      { p_kind: 'chapter', p_book_id: t.book.id, p_parent_id: other.part.id, p_ids: [t.loose.id] },
      { p_kind: 'section', p_book_id: t.book.id, p_parent_id: other.loose.id, p_ids: [t.s1.id] },
      { p_kind: 'section', p_book_id: t.book.id, p_parent_id: t.loose.id, p_ids: [other.s1.id] },
      { p_kind: 'section', p_book_id: t.book.id, p_ids: [t.s1.id] },
      { p_kind: 'part', p_book_id: t.book.id, p_ids: [p1, p1] },
      { p_kind: 'part', p_book_id: t.book.id, p_ids: [] },
      { p_kind: 'part', p_book_id: t.book.id, p_ids: ["1' OR 1=1 --"] },
      { p_kind: 'book', p_book_id: t.book.id, p_ids: [p1] },
      { p_kind: 'part', p_book_id: 'x', p_ids: [p1] },
      // Sections named as chapters.
      { p_kind: 'chapter', p_book_id: t.book.id, p_ids: [t.s1.id] },
    ];
    for (const args of cases) {
      const r = await reorder(c, args);
      assert.equal(r.error?.code, '22023', JSON.stringify(args));
      assert.equal(r.status, 400);
    }
    // A book the caller cannot see answers as one that does not exist.
    const hidden = await sharedBook(users.stranger, 'Hidden');
    for (const book of [hidden.book.id, '00000000-0000-4000-8000-000000000000']) {
      const r = await reorder(c, { p_kind: 'part', p_book_id: book, p_ids: [hidden.part.id] });
      assert.equal(r.error?.code, '42501');
      assert.equal(r.status, 403);
    }
    assert.deepEqual(
      {
        parts: await keys('parts', [p1, p2, p3, p4]),
        chapters: await keys('chapters', [t.inPart.id, t.loose.id, other.inPart.id]),
        sections: await keys('sections', [t.s1.id, t.s2.id, other.s1.id]),
      },
      before,
    );
    const loose = ok(await service.from('chapters').select('part_id').eq('id', t.loose.id).single());
    assert.equal(loose.part_id, null);
  });
});

describe('titles', () => {
  test('a blank title or one over 500 characters is refused; 500 are accepted', async () => {
    const t = await sharedBook();
    const c = users.owner.client;
    for (const title of ['', '   ', 'x'.repeat(501)]) {
      for (const [table, id] of [['parts', t.part.id], ['chapters', t.loose.id], ['sections', t.s1.id]]) {
        const r = await c.from(table).update({ title }).eq('id', id);
        assert.equal(r.error?.code, '23514', `${table} "${title.slice(0, 5)}"`);
      }
      const r = await c.from('chapters').insert({ book_id: t.book.id, title });
      assert.equal(r.error?.code, '23514');
    }
    ok(await c.from('sections').update({ title: 'é'.repeat(500) }).eq('id', t.s1.id));
    const part = ok(await service.from('parts').select('title').eq('id', t.part.id).single());
    assert.equal(part.title, 'Part 1');
  });
});

describe('import_manuscript', () => {
  const importBook = (client, args) => client.rpc('import_manuscript', args);
  const booksTitled = async (title) => ok(await service.from('books').select('id').eq('title', title));
  const chaptersOf = (n, words) =>
    Array.from({ length: n }, (_, i) => ({
      title: `Chapter ${i + 1}`,
      status: 'draft',
      sections: Array.from({ length: i + 1 }, (_, j) => ({
        title: `Scene ${j + 1}`,
        word_count: words(i, j),
        content: { html: `<p>${i + 1}.${j + 1}</p>` },
        status: 'draft',
      })),
    }));

  test('a whole import lands in order, owned by the caller, with the totals kept', async () => {
    const chapters = chaptersOf(3, (i, j) => 10 * (i + 1) + j);
    const r = await importBook(users.owner.client, {
      // The owner named in the row is replaced by the caller.
      p_book: { title: 'Imported Whole', author: 'A. Writer', book_type: 'fiction', status: 'planning', user_id: users.stranger.user.id },
      p_chapters: chapters,
      p_series: { name: 'Imported Series' },
    });
    assert.equal(r.error, null, JSON.stringify(r.error));
    const bookId = r.data;
    const book = ok(
      await service
        .from('books')
        .select('user_id, title, author, series_id, series_order, series(name, user_id)')
        .eq('id', bookId)
        .single(),
    );
    assert.equal(book.user_id, users.owner.user.id);
    assert.equal(book.author, 'A. Writer');
    assert.deepEqual(book.series, { name: 'Imported Series', user_id: users.owner.user.id });
    assert.equal(book.series_order, 1);
    const rows = ok(
      await service
        .from('chapters')
        .select('title, order_index, word_count, sections(title, order_index, word_count, content)')
        .eq('book_id', bookId)
        .order('order_index'),
    );
    assert.deepEqual(
      rows.map((c) => [c.title, c.order_index]),
      [['Chapter 1', 1], ['Chapter 2', 2], ['Chapter 3', 3]],
    );
    for (const [i, c] of rows.entries()) {
      const scenes = c.sections.sort((a, b) => a.order_index - b.order_index);
      assert.deepEqual(
        scenes.map((s) => [s.title, s.order_index, s.word_count, s.content.html]),
        chapters[i].sections.map((s, j) => [s.title, j + 1, s.word_count, s.content.html]),
      );
    }
    const checked = await assertTotalsRight(bookId);
    assert.equal(checked.current_word_count, 10 + 20 + 21 + 30 + 31 + 32);
    // The owner reads it back through the ordinary policies.
    assert.equal(ok(await users.owner.client.from('chapters').select('id').eq('book_id', bookId)).length, 3);
  });

  test('a bad row anywhere leaves no book, chapter, section or series', async () => {
    const bad = [
      ['a negative word count in a middle section', (s) => Object.assign(s, { word_count: -5 })],
      ['an unknown column in a middle section', (s) => Object.assign(s, { no_such_column: 1 })],
      ['a text where a number goes', (s) => Object.assign(s, { word_count: 'many' })],
    ];
    for (const [name, spoil] of bad) {
      const title = `Half Book ${name}`;
      const chapters = chaptersOf(3, () => 7);
      spoil(chapters[1].sections[1]);
      const r = await importBook(users.owner.client, {
        p_book: { title, book_type: 'fiction' },
        p_chapters: chapters,
        p_series: { name: `Series ${name}` },
      });
      assert.notEqual(r.error, null, name);
      assert.equal(r.status, 400, `${name}: ${JSON.stringify(r.error)}`);
      assert.deepEqual(await booksTitled(title), [], name);
      assert.deepEqual(ok(await service.from('series').select('id').eq('name', `Series ${name}`)), [], name);
    }
  });

  test('imports into one series at the same moment each take a place of their own after the last book', async () => {
    const [series] = await insert(users.owner.client, 'series', { name: 'Concurrent Saga', user_id: users.owner.user.id });
    await insert(users.owner.client, 'books', { title: 'Saga 1', user_id: users.owner.user.id, series_id: series.id, series_order: 3 });
    const answers = await Promise.all(
      Array.from({ length: 6 }, (_, i) =>
        importBook(users.owner.client, {
          p_book: { title: `Saga import ${i}`, series_id: series.id },
          p_chapters: chaptersOf(2, () => 5),
        }),
      ),
    );
    for (const r of answers) assert.equal(r.error, null, JSON.stringify(r.error));
    const placed = ok(await service.from('books').select('title, series_order').eq('series_id', series.id).order('series_order'));
    assert.deepEqual(placed.map((b) => b.series_order), [3, 4, 5, 6, 7, 8, 9]);
    // An order the caller gives is kept.
    const given = await importBook(users.owner.client, {
      p_book: { title: 'Saga placed', series_id: series.id, series_order: 20 },
      p_chapters: chaptersOf(1, () => 1),
    });
    assert.equal(given.error, null, JSON.stringify(given.error));
    const book = ok(await service.from('books').select('series_order').eq('id', given.data).single());
    assert.equal(book.series_order, 20);
  });

  test("the tables' policies hold: a book put in another author's series is refused with nothing written", async () => {
    const [theirs] = await insert(users.stranger.client, 'series', { user_id: users.stranger.user.id, name: 'Not Yours' });
    const r = await importBook(users.owner.client, {
      p_book: { title: 'Into Their Series', series_id: theirs.id, series_order: 1 },
      p_chapters: chaptersOf(2, () => 3),
    });
    assert.equal(r.status, 403, JSON.stringify(r.error));
    assert.equal(r.error?.code, '42501');
    assert.deepEqual(await booksTitled('Into Their Series'), []);
  });

  test('nobody signed in is refused with 401 and nothing written', async () => {
    const r = await importBook(anon, { p_book: { title: 'Anon Import' }, p_chapters: chaptersOf(1, () => 1) });
    assert.equal(r.status, 401);
    assert.equal(r.error?.code, '42501');
    assert.deepEqual(await booksTitled('Anon Import'), []);
  });

  test('malformed or oversize input is refused with 400 and nothing written', async () => {
    const cases = [
      ['no book', { p_chapters: [] }, '22023'],
      ['chapters not a list', { p_book: { title: 'Over' }, p_chapters: {} }, '22023'],
      ['a section not an object', { p_book: { title: 'Over' }, p_chapters: [{ title: 'C', sections: [1] }] }, '22023'],
      ['too many chapters', { p_book: { title: 'Over' }, p_chapters: Array.from({ length: 5001 }, () => ({ title: 'C' })) }, '54000'],
      ['too many sections', { p_book: { title: 'Over' }, p_chapters: [{ title: 'C', sections: Array.from({ length: 50001 }, () => ({})) }] }, '54000'],
      ['too many bytes', { p_book: { title: 'Over' }, p_chapters: [{ title: 'C', sections: [{ content: { html: 'x'.repeat(41 * 1024 * 1024) } }] }] }, '54000'],
    ];
    for (const [name, args, code] of cases) {
      const r = await importBook(users.owner.client, args);
      assert.equal(r.status, 400, `${name}: ${JSON.stringify(r.error)}`);
      assert.equal(r.error?.code, code, name);
      assert.ok(r.error?.message, name);
    }
    assert.deepEqual(await booksTitled('Over'), []);
  });
});
