// Daily word counts, section versions, writing sessions and book checkpoints through supabase-js:
// the upsert's conflict key, who may read and write what, the sessions the backend derives from
// section saves (the caller passed into the write's transaction), and checkpoints made and
// restored in one call.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engine, ok, startServer } from './server.mjs';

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

// A book of the owner with two chapters and three sections, shared with the co-author, the
// editor and the viewer.
async function sharedBook(title = 'The Salt Road') {
  const c = users.owner.client;
  const [book] = await insert(c, 'books', { title, user_id: users.owner.user.id });
  const [ch1, ch2] = await insert(c, 'chapters', [
    { book_id: book.id, title: 'Chapter 1', order_index: 0 },
    { book_id: book.id, title: 'Chapter 2', order_index: 1 },
  ]);
  const [s1, s2, s3] = await insert(c, 'sections', [
    { chapter_id: ch1.id, title: 'Arrival', order_index: 0, word_count: 3, content: { html: '<p>one two three</p>' } },
    { chapter_id: ch1.id, title: 'Harbour', order_index: 1, word_count: 2, content: { html: '<p>four five</p>' } },
    { chapter_id: ch2.id, title: 'Storm', order_index: 0, word_count: 1, content: { html: '<p>six</p>' } },
  ]);
  await insert(service, 'book_collaborators', [
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]);
  return { book, ch1, ch2, s1, s2, s3 };
}

function save(client, sectionId, html, words) {
  return client
    .from('sections')
    .update({ content: { html }, word_count: words, updated_at: new Date().toISOString() })
    .eq('id', sectionId);
}

describe('daily_word_counts', () => {
  test('the upsert on (user_id, date) keeps one row per author and day, rewriting its values', async () => {
    const { client, user } = users.owner;
    const day = { user_id: user.id, date: '2026-03-05', words_written: 0, baseline_word_counts: { a: 100, b: 200 }, book_breakdown: {} };
    ok(await client.from('daily_word_counts').insert(day));
    const again = ok(
      await client
        .from('daily_word_counts')
        .upsert({ ...day, words_written: 80, book_breakdown: { book: 80 } }, { onConflict: 'user_id,date' })
        .select(),
    );
    assert.equal(again.length, 1);
    const rows = ok(await client.from('daily_word_counts').select('*').eq('date', '2026-03-05'));
    assert.equal(rows.length, 1);
    assert.equal(rows[0].words_written, 80);
    assert.deepEqual(rows[0].baseline_word_counts, { a: 100, b: 200 });
    assert.deepEqual(rows[0].book_breakdown, { book: 80 });
    // Another author's row for the same date is their own.
    ok(await users.stranger.client.from('daily_word_counts').upsert(
      { user_id: users.stranger.user.id, date: '2026-03-05', words_written: 5 }, { onConflict: 'user_id,date' }));
    assert.equal(ok(await client.from('daily_word_counts').select('id').eq('date', '2026-03-05')).length, 1);
  });

  test('only the author reads and writes their rows; nobody deletes them', async () => {
    const { client, user } = users.owner;
    ok(await client.from('daily_word_counts').upsert(
      { user_id: user.id, date: '2026-03-06', words_written: 12 }, { onConflict: 'user_id,date' }));
    assert.deepEqual(ok(await users.stranger.client.from('daily_word_counts').select('id').eq('user_id', user.id)), []);
    const forged = await users.stranger.client.from('daily_word_counts').insert({ user_id: user.id, date: '2026-03-07' });
    assert.equal(forged.error?.code, '42501');
    const stolen = await users.stranger.client.from('daily_word_counts')
      .upsert({ user_id: user.id, date: '2026-03-06', words_written: 0 }, { onConflict: 'user_id,date' });
    assert.equal(stolen.error?.code, '42501');
    assert.equal((await anon.from('daily_word_counts').insert({ user_id: user.id, date: '2026-03-08' })).error?.code, '42501');
    ok(await client.from('daily_word_counts').delete().eq('date', '2026-03-06'));
    const kept = ok(await client.from('daily_word_counts').select('words_written').eq('date', '2026-03-06'));
    assert.deepEqual(kept, [{ words_written: 12 }]);
  });

  test('refuses a negative total, a malformed date and a baseline that is not an object', async () => {
    const { client, user } = users.owner;
    for (const bad of [
      { words_written: -1 },
      { date: '5/3/2026' },
      { date: '2026-3-5' },
      { baseline_word_counts: [1, 2] },
      { book_breakdown: 'none' },
    ]) {
      const r = await client.from('daily_word_counts').insert({ user_id: user.id, date: '2026-04-01', ...bad });
      assert.equal(r.error?.code, '23514', JSON.stringify(bad));
    }
  });
});

describe('current counts', () => {
  // The daily counter's three reads as the editor makes them (progressService.readCurrentCounts).
  async function currentCounts(client, userId) {
    const books = ok(await client.from('books').select('id').eq('user_id', userId));
    const chapters = ok(
      await client.from('chapters').select('id, book_id').in('book_id', books.map((b) => b.id)).order('book_id').order('id'),
    );
    return ok(
      await client
        .from('sections')
        .select('i:id, c:chapter_id, w:word_count')
        .in('chapter_id', chapters.map((c) => c.id))
        .order('chapter_id')
        .order('id'),
    );
  }

  test("the reads answer every section of the author's own books in index order, and no shared or foreign one", async () => {
    const shared = await sharedBook('Shared With Others');
    const c = users.coauthor.client;
    const [own] = await insert(c, 'books', { title: 'Own Book', user_id: users.coauthor.user.id });
    const chapters = await insert(c, 'chapters', [0, 1, 2].map((i) => ({ book_id: own.id, title: `C${i}`, order_index: i })));
    const sections = await insert(
      c,
      'sections',
      chapters.flatMap((ch, ci) => [0, 1].map((i) => ({ chapter_id: ch.id, title: `S${i}`, order_index: i, word_count: ci * 10 + i }))),
    );
    const expected = sections
      .map((x) => ({ i: x.id, c: x.chapter_id, w: x.word_count }))
      .sort((a, b) => (a.c < b.c ? -1 : a.c > b.c ? 1 : a.i < b.i ? -1 : 1));
    assert.deepEqual(await currentCounts(c, users.coauthor.user.id), expected);
    // Another author's id answers nothing: the policies still check every row.
    assert.deepEqual(await currentCounts(users.stranger.client, users.coauthor.user.id), []);
    const ownerRows = await currentCounts(users.owner.client, users.owner.user.id);
    assert.ok(ownerRows.some((r) => r.i === shared.s1.id));
    assert.ok(!ownerRows.some((r) => sections.some((x) => x.id === r.i)));
  });
});

describe('section_versions', () => {
  test("the section's writers add versions as themselves, its readers read them, nobody else", async () => {
    const { s1 } = await sharedBook();
    const version = (type = 'manual') => ({ section_id: s1.id, content: { html: '<p>one two three</p>' }, word_count: 3, snapshot_type: type });
    for (const who of ['owner', 'coauthor', 'editor']) {
      const [row] = await insert(users[who].client, 'section_versions', version(who === 'owner' ? 'manual' : 'auto'));
      assert.equal(row.created_by, users[who].user.id);
    }
    for (const who of ['viewer', 'stranger']) {
      const r = await users[who].client.from('section_versions').insert(version());
      assert.equal(r.error?.code, '42501', who);
    }
    // Written in someone else's name: refused.
    const forged = await users.coauthor.client.from('section_versions').insert({ ...version(), created_by: users.owner.user.id });
    assert.equal(forged.error?.code, '42501');
    for (const who of ['owner', 'coauthor', 'editor', 'viewer']) {
      const rows = ok(await users[who].client.from('section_versions').select('id').eq('section_id', s1.id));
      assert.equal(rows.length, 3, who);
    }
    assert.deepEqual(ok(await users.stranger.client.from('section_versions').select('id').eq('section_id', s1.id)), []);
  });

  test('nobody edits or deletes a version; they go when their section goes', async () => {
    const { s2 } = await sharedBook();
    const [v] = await insert(users.owner.client, 'section_versions',
      { section_id: s2.id, content: { html: '<p>four five</p>' }, word_count: 2, snapshot_type: 'manual' });
    ok(await users.owner.client.from('section_versions').update({ word_count: 99 }).eq('id', v.id));
    ok(await users.owner.client.from('section_versions').delete().eq('id', v.id));
    const [still] = ok(await users.owner.client.from('section_versions').select('word_count').eq('id', v.id));
    assert.equal(still.word_count, 2);
    ok(await users.owner.client.from('sections').delete().eq('id', s2.id));
    assert.deepEqual(ok(await service.from('section_versions').select('id').eq('id', v.id)), []);
  });

  test('a sync note has no text; malformed versions and client-made checkpoint copies are refused', async () => {
    const { s1 } = await sharedBook();
    const [note] = await insert(users.coauthor.client, 'section_versions',
      { section_id: s1.id, version_type: 'sync', notes: 'Moved to Chapter 2' });
    assert.equal(note.content, null);
    assert.equal(note.word_count, null);
    for (const bad of [
      { snapshot_type: 'weekly', content: { html: '<p>x</p>' }, word_count: 1 },
      { snapshot_type: 'manual', content: { html: '<p>x</p>' }, word_count: -1 },
      { snapshot_type: 'manual', word_count: 1 },
      { snapshot_type: 'manual', version_type: 'sync', content: { html: '<p>x</p>' }, word_count: 1 },
      { notes: 'neither kind' },
    ]) {
      const r = await users.owner.client.from('section_versions').insert({ section_id: s1.id, ...bad });
      assert.equal(r.error?.code, '23514', JSON.stringify(bad));
    }
    const checkpoint = ok(await users.owner.client.rpc('create_book_checkpoint', { p_book_id: (await bookOf(s1)).id, p_name: 'Draft' }));
    const copy = await users.owner.client.from('section_versions').insert(
      { section_id: s1.id, content: { html: '<p>x</p>' }, word_count: 1, snapshot_type: 'checkpoint', checkpoint_id: checkpoint.id });
    assert.equal(copy.error?.code, '42501');
  });

  test('the history read: the newest 50 of a section, newest first', async () => {
    const { s3 } = await sharedBook();
    const rows = Array.from({ length: 55 }, (_, i) => ({
      section_id: s3.id, content: { html: `<p>${i}</p>` }, word_count: i, snapshot_type: 'auto',
    }));
    await insert(users.owner.client, 'section_versions', rows);
    const list = ok(await users.viewer.client.from('section_versions').select('id, word_count, created_at')
      .eq('section_id', s3.id).order('created_at', { ascending: false }).limit(50));
    assert.equal(list.length, 50);
    for (let i = 1; i < list.length; i++) assert.ok(list[i - 1].created_at >= list[i].created_at);
  });
});

// SQL straight on the test's database (what supabase-js cannot see: how a value is stored).
function sql(dataDir, text) {
  if (engine === 'postgres') {
    const url = readFileSync(join(dataDir, 'test-database-url'), 'utf8');
    const bin = process.env.CALAMO_TEST_POSTGRES_BIN;
    return execFileSync(bin ? join(bin, 'psql') : 'psql', [url, '-Atq', '-c', text], { encoding: 'utf8' }).trim();
  }
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(dataDir, 'calamo.sqlite3'), text], { encoding: 'utf8' }).trim();
}

// A long text of prose with what the editor writes beside ASCII: accents, quotes, an emoji.
function longHtml(marker) {
  const words = 'the harbour lay quiet under a grey sky while gulls wheeled above the masts'.split(' ');
  const ps = [];
  for (let p = 0; p < 30; p++) {
    const line = Array.from({ length: 40 }, (_, i) => words[(i * 7 + p * 3) % words.length]).join(' ');
    ps.push(`<p>${p === 12 ? marker + ' ' : ''}${line} — “café” ✍️ ${p}</p>`);
  }
  return ps.join('');
}

describe('section_versions storage', () => {
  test('long versions are stored compressed and read back exactly, in lists, filters and checkpoints', async () => {
    const { book, s1 } = await sharedBook();
    const owner = users.owner.client;
    const html = longHtml('lighthouse');
    const [version] = await insert(owner, 'section_versions', {
      section_id: s1.id, content: { html }, word_count: 1230, snapshot_type: 'manual',
    });
    assert.equal(version.content.html, html);
    const [read] = ok(await users.viewer.client.from('section_versions').select('content').eq('id', version.id));
    assert.equal(read.content.html, html);
    const found = ok(await owner.from('section_versions').select('id').eq('section_id', s1.id).like('content->>html', '%lighthouse%'));
    assert.deepEqual(found, [{ id: version.id }]);
    const bytes = Buffer.byteLength(JSON.stringify({ html }));
    if (engine === 'sqlite') {
      const [type, length] = sql(server.dataDir, `SELECT typeof(content), length(content) FROM section_versions WHERE id = '${version.id}'`).split('|');
      assert.equal(type, 'blob');
      assert.ok(Number(length) < bytes / 2, `${length} stored bytes of ${bytes}`);
    } else {
      assert.equal(sql(server.dataDir, `SELECT pg_column_compression(content) FROM section_versions WHERE id = '${version.id}'`), 'pglz');
      const stored = Number(sql(server.dataDir, `SELECT pg_column_size(content) FROM section_versions WHERE id = '${version.id}'`));
      assert.ok(stored < bytes / 2, `${stored} stored bytes of ${bytes}`);
    }

    // A checkpoint's copy of the long text, and its restore.
    ok(await save(owner, s1.id, html, 1230));
    const checkpoint = ok(await owner.rpc('create_book_checkpoint', { p_book_id: book.id, p_name: 'Long' }));
    ok(await save(owner, s1.id, '<p>short now</p>', 2));
    ok(await owner.rpc('restore_book_checkpoint', { p_checkpoint_id: checkpoint.id }));
    const [now] = ok(await owner.from('sections').select('content, word_count').eq('id', s1.id));
    assert.equal(now.content.html, html);
    assert.equal(now.word_count, 1230);
    if (engine === 'sqlite') {
      const stored = sql(server.dataDir, `SELECT typeof(content) FROM section_versions WHERE checkpoint_id = '${checkpoint.id}' AND section_id = '${s1.id}'`);
      assert.equal(stored, 'blob');
    }
  });

  test('a damaged stored version fails only the reads of its own text, as damaged data', async () => {
    const { s2 } = await sharedBook();
    const owner = users.owner.client;
    const rows = await insert(owner, 'section_versions', ['first', 'damaged', 'last'].map((marker, i) => ({
      section_id: s2.id, content: { html: longHtml(marker) }, word_count: 1230 + i, snapshot_type: 'auto',
    })));
    const bad = rows[1];
    if (engine === 'sqlite') {
      // One byte of the stored frame changed, as a bad disk or a torn copy would leave it.
      const hex = sql(server.dataDir, `SELECT hex(content) FROM section_versions WHERE id = '${bad.id}'`);
      const at = Math.floor(hex.length / 2);
      const flipped = hex.slice(0, at) + (hex[at] === '0' ? '1' : '0') + hex.slice(at + 1);
      sql(server.dataDir, `UPDATE section_versions SET content = X'${flipped}' WHERE id = '${bad.id}'`);
    }
    // The history list reads no texts: every version is listed.
    const list = ok(await owner.from('section_versions')
      .select('id, section_id, word_count, snapshot_type, version_type, notes, created_at')
      .eq('section_id', s2.id).is('checkpoint_id', null).order('created_at', { ascending: false }));
    assert.deepEqual(new Set(list.map((v) => v.id)), new Set(rows.map((v) => v.id)));
    for (const v of [rows[0], rows[2]]) {
      const one = ok(await owner.from('section_versions').select('content').eq('id', v.id).single());
      assert.equal(one.content.html, v.content.html);
    }
    const read = await owner.from('section_versions').select('content').eq('id', bad.id).single();
    if (engine === 'sqlite') {
      assert.equal(read.error?.code, 'XX001');
      assert.equal(read.error.message, 'A stored text is damaged and cannot be read');
      // A list that does read the texts fails as a whole, with the same answer.
      const withTexts = await owner.from('section_versions').select('id, content').eq('section_id', s2.id);
      assert.equal(withTexts.error?.code, 'XX001');
    } else {
      assert.equal(ok(read).content.html, bad.content.html);
    }
  });

  test('versions written as plain text before compression still read, and the upgrade packs them', { skip: engine !== 'sqlite' }, async () => {
    const own = await startServer();
    let dataDir = own.dataDir;
    try {
      const author = await own.user('before');
      const c = author.client;
      const [b] = ok(await c.from('books').insert({ title: 'Old', user_id: author.user.id }).select('id'));
      const [ch] = ok(await c.from('chapters').insert({ book_id: b.id, title: 'One', order_index: 0 }).select('id'));
      const [s] = ok(await c.from('sections').insert({ chapter_id: ch.id, title: 'S', order_index: 0 }).select('id'));
      const html = longHtml('older');
      const [v] = ok(await c.from('section_versions').insert({ section_id: s.id, content: { html }, word_count: 1230, snapshot_type: 'auto' }).select('id'));
      await own.stop({ keepData: true });

      // The row as the previous version of the program wrote it: plain JSON text, and the
      // database without the upgrade that compresses.
      const plain = JSON.stringify({ html }).replaceAll("'", "''");
      sql(dataDir, `UPDATE section_versions SET content = '${plain}' WHERE id = '${v.id}'; DELETE FROM calamo_migrations WHERE component = 'progress' AND version = 2`);
      assert.equal(sql(dataDir, `SELECT typeof(content) FROM section_versions WHERE id = '${v.id}'`), 'text');

      const again = await startServer({ dataDir });
      dataDir = null;
      try {
        const [row] = ok(await again.admin().from('section_versions').select('content').eq('id', v.id));
        assert.equal(row.content.html, html);
        assert.equal(sql(again.dataDir, `SELECT typeof(content) FROM section_versions WHERE id = '${v.id}'`), 'blob');
      } finally {
        await again.stop();
      }
    } finally {
      if (dataDir) await own.stop().catch(() => {});
    }
  });
});

async function bookOf(section) {
  const [row] = ok(await service.from('sections').select('chapters(book_id)').eq('id', section.id));
  return { id: row.chapters.book_id };
}

describe('writing_sessions', () => {
  async function sessions(bookId) {
    return ok(await service.from('writing_sessions').select('*').eq('book_id', bookId).order('started_at'));
  }

  test("saves less than 30 minutes apart make one session per author and book, counting its growth", async () => {
    const { book, s1, s2 } = await sharedBook();
    const owner = users.owner.client;
    ok(await save(owner, s1.id, '<p>one two three four five</p>', 5)); // +2
    ok(await save(owner, s2.id, '<p>four five six seven</p>', 4)); // +2
    ok(await save(owner, s1.id, '<p>one two three four</p>', 4)); // -1
    let rows = await sessions(book.id);
    assert.equal(rows.length, 1);
    assert.equal(rows[0].user_id, users.owner.user.id);
    assert.equal(rows[0].word_change, 3);
    assert.equal(rows[0].words_written, 3);
    assert.ok(rows[0].ended_at >= rows[0].started_at);

    // A co-author's saves are a session of their own in the same book.
    ok(await save(users.coauthor.client, s2.id, '<p>four</p>', 1)); // -3
    rows = await sessions(book.id);
    assert.equal(rows.length, 2);
    const theirs = rows.find((r) => r.user_id === users.coauthor.user.id);
    assert.equal(theirs.word_change, -3);
    assert.equal(theirs.words_written, 0, 'never negative');

    // After a pause of more than 30 minutes the next save starts a new session.
    const mine = rows.find((r) => r.user_id === users.owner.user.id);
    const longAgo = new Date(Date.now() - 31 * 60 * 1000).toISOString();
    ok(await service.from('writing_sessions').update({ ended_at: longAgo, started_at: longAgo }).eq('id', mine.id));
    ok(await save(owner, s1.id, '<p>one two three four five six</p>', 6)); // +2
    rows = (await sessions(book.id)).filter((r) => r.user_id === users.owner.user.id);
    assert.equal(rows.length, 2);
    assert.equal(rows[1].words_written, 2);
    assert.equal(rows[0].words_written, 3, 'the earlier session is left as it was');
  });

  test('a save that changes neither text nor count, a title change and a service-role save record nothing', async () => {
    const { book, s1, s3 } = await sharedBook();
    ok(await users.owner.client.from('sections').update({ title: 'Renamed' }).eq('id', s1.id));
    ok(await save(users.owner.client, s3.id, '<p>six</p>', 1));
    ok(await save(service, s3.id, '<p>six seven eight</p>', 3));
    assert.deepEqual(await sessions(book.id), []);
  });

  test('the author and the book owner read sessions; nobody writes them', async () => {
    const { book, s1 } = await sharedBook();
    ok(await save(users.editor.client, s1.id, '<p>one two three four</p>', 4));
    const asOwner = ok(await users.owner.client.from('writing_sessions').select('user_id').eq('book_id', book.id));
    assert.deepEqual(asOwner, [{ user_id: users.editor.user.id }]);
    assert.equal(ok(await users.editor.client.from('writing_sessions').select('id').eq('book_id', book.id)).length, 1);
    for (const who of ['coauthor', 'viewer', 'stranger']) {
      assert.deepEqual(ok(await users[who].client.from('writing_sessions').select('id').eq('book_id', book.id)), [], who);
    }
    const made = await users.owner.client.from('writing_sessions').insert({ user_id: users.owner.user.id, book_id: book.id, words_written: 5000 });
    assert.equal(made.error?.code, '42501');
    ok(await users.editor.client.from('writing_sessions').update({ words_written: 5000 }).eq('book_id', book.id));
    const [row] = await sessions(book.id);
    assert.equal(row.words_written, 1);
  });
});

describe('book checkpoints', () => {
  test('a checkpoint copies every section at once; restoring it is reversible', async () => {
    const { book, ch1, s1, s2, s3 } = await sharedBook();
    const owner = users.owner.client;
    const checkpoint = ok(await owner.rpc('create_book_checkpoint', { p_book_id: book.id, p_name: '  First draft  ' }));
    assert.equal(checkpoint.name, 'First draft');
    assert.equal(checkpoint.word_count, 6);
    assert.equal(checkpoint.section_count, 3);
    const copies = ok(await users.viewer.client.from('section_versions')
      .select('section_id, word_count, snapshot_type, section_title, chapter_title, content')
      .eq('checkpoint_id', checkpoint.id).order('section_title'));
    assert.deepEqual(copies.map((c) => [c.section_title, c.chapter_title, c.word_count, c.snapshot_type]), [
      ['Arrival', 'Chapter 1', 3, 'checkpoint'],
      ['Harbour', 'Chapter 1', 2, 'checkpoint'],
      ['Storm', 'Chapter 2', 1, 'checkpoint'],
    ]);
    assert.deepEqual(ok(await users.viewer.client.from('book_checkpoints').select('id').eq('book_id', book.id)), [{ id: checkpoint.id }]);

    // Edit one section, delete another, then bring the whole book back.
    ok(await save(owner, s1.id, '<p>one two three changed</p>', 4));
    ok(await owner.from('sections').delete().eq('id', s2.id));
    const restored = ok(await users.coauthor.client.rpc('restore_book_checkpoint', { p_checkpoint_id: checkpoint.id }));
    assert.deepEqual([restored.restored, restored.recreated, restored.skipped], [2, 1, 0]);
    const now = ok(await owner.from('sections').select('title, word_count, content, chapter_id').eq('chapter_id', ch1.id).order('order_index'));
    assert.deepEqual(now.map((s) => [s.title, s.word_count, s.content.html]), [
      ['Arrival', 3, '<p>one two three</p>'],
      ['Harbour', 2, '<p>four five</p>'],
    ]);
    const [{ current_word_count }] = ok(await owner.from('books').select('current_word_count').eq('id', book.id));
    assert.equal(current_word_count, 6);

    // The text as it was before the restore is a checkpoint of its own.
    const [before] = ok(await owner.from('book_checkpoints').select('id, name, word_count').eq('id', restored.checkpoint_id));
    assert.equal(before.name, 'Before restoring "First draft"');
    assert.equal(before.word_count, 5);
    const [copy] = ok(await owner.from('section_versions').select('content').eq('checkpoint_id', before.id).eq('section_id', s1.id));
    assert.equal(copy.content.html, '<p>one two three changed</p>');

    // One section alone.
    ok(await save(owner, s3.id, '<p>gone</p>', 1));
    const [storm] = ok(await owner.from('section_versions').select('id').eq('checkpoint_id', checkpoint.id).eq('section_id', s3.id));
    const one = ok(await owner.rpc('restore_book_checkpoint', { p_checkpoint_id: checkpoint.id, p_version_id: storm.id }));
    assert.deepEqual([one.restored, one.recreated], [1, 0]);
    const [s3now] = ok(await owner.from('sections').select('content').eq('id', s3.id));
    assert.equal(s3now.content.html, '<p>six</p>');
  });

  test('viewers, strangers and anonymous callers cannot make or restore checkpoints; names are checked', async () => {
    const { book } = await sharedBook();
    const checkpoint = ok(await users.editor.client.rpc('create_book_checkpoint', { p_book_id: book.id, p_name: 'Editor pass' }));
    for (const who of ['viewer', 'stranger']) {
      const made = await users[who].client.rpc('create_book_checkpoint', { p_book_id: book.id, p_name: 'Mine' });
      assert.equal(made.error?.code, '42501', who);
      const back = await users[who].client.rpc('restore_book_checkpoint', { p_checkpoint_id: checkpoint.id });
      assert.equal(back.error?.code, '42501', who);
    }
    assert.equal((await anon.rpc('create_book_checkpoint', { p_book_id: book.id, p_name: 'x' })).error?.code, '42501');
    for (const name of ['', '   ', 'x'.repeat(201), 7]) {
      const r = await users.owner.client.rpc('create_book_checkpoint', { p_book_id: book.id, p_name: name });
      assert.equal(r.error?.code, '22023', String(name).slice(0, 10));
    }
    assert.equal((await users.owner.client.rpc('create_book_checkpoint', { p_book_id: 'nope', p_name: 'x' })).error?.code, '22023');
    assert.equal(ok(await users.stranger.client.from('book_checkpoints').select('id').eq('book_id', book.id)).length, 0);
  });
});
