// The author's progress through supabase-js against a real calamo-backend, each figure as a ratio
// to a one-row read (the floor of a request through the client) measured in the same run:
//   - the daily counter's current-counts read (books, chapters, sections: id and word_count) for
//     an author with 10 books of 300 sections (3,000 sections of about 400 words each);
//   - the whole update cycle at those 3,000 sections: the read plus the day's upsert (with its
//     3,000-entry baseline);
//   - the history list (newest 50 versions of a section, without their texts) of a 150,000-word
//     book holding 5,000 automatic versions made by the version rules, the read of one
//     version's text (what a restore reads), and the database bytes those versions take
//     per version against the raw HTML bytes they hold (the table with its indexes: SQLite's
//     dbstat pages, PostgreSQL's pg_total_relation_size with the TOAST table);
//   - writing one version of a 3,000-word section (the cost of a version on the writer's side).
// The versions' text is prose-like (sentences of words drawn from a 4,000-word vocabulary with
// Zipf frequencies), each version the section as it grows and later as it is revised, so that
// the compression the storage figure shows is what an author's text gets, not a repeated pattern.
//
//   node --experimental-websocket bench/progress/run.mjs [--rounds 100]
// (after scripts/build; uses the protocol tests' harness and client)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { engine, startServer } from '../../backend/tests/protocol/test/server.mjs';
import { draft, prose, revise } from './prose.mjs';

const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || 100;

function ok({ data, error }) {
  if (error) throw new Error(error.message);
  return data;
}

async function measure(fn) {
  for (let i = 0; i < 5; i++) await fn();
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const start = process.hrtime.bigint();
    await fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { p50: at(0.5), p99: at(0.99) };
}

const WORDS = 'the harbour lay quiet under a grey sky while gulls wheeled above the masts'.split(' ');
function paragraphHtml(words, seed) {
  const out = [];
  for (let i = 0; i < words; i++) out.push(WORDS[(i * 7 + seed) % WORDS.length]);
  const paragraphs = [];
  for (let i = 0; i < out.length; i += 80) paragraphs.push(`<p>${out.slice(i, i + 80).join(' ')}</p>`);
  return paragraphs.join('');
}

// The daily counter's read, as the interface makes it (manuscript/progress/progressService.ts).
async function currentCounts(db, userId) {
  const books = ok(await db.from('books').select('id').eq('user_id', userId));
  if (books.length === 0) return new Map();
  const chapters = ok(
    await db.from('chapters').select('id, book_id').in('book_id', books.map((b) => b.id)).order('book_id').order('id'),
  );
  if (chapters.length === 0) return new Map();
  const bookOf = new Map(chapters.map((c) => [c.id, c.book_id]));
  const sections = ok(
    await db
      .from('sections')
      .select('i:id, c:chapter_id, w:word_count')
      .in('chapter_id', [...bookOf.keys()])
      .order('chapter_id')
      .order('id'),
  );
  return new Map(sections.map((s) => [s.i, { bookId: bookOf.get(s.c), words: s.w ?? 0 }]));
}

// Bytes the section_versions table takes with its indexes (and on PostgreSQL its TOAST table).
function versionBytes(dataDir) {
  if (engine === 'postgres') {
    const url = readFileSync(join(dataDir, 'test-database-url'), 'utf8');
    const bin = process.env.CALAMO_TEST_POSTGRES_BIN;
    const sql = "SELECT pg_total_relation_size('section_versions')";
    return Number(execFileSync(bin ? join(bin, 'psql') : 'psql', [url, '-Atc', sql], { encoding: 'utf8' }).trim());
  }
  const sql =
    "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM sqlite_schema WHERE tbl_name = 'section_versions')";
  return Number(execFileSync('sqlite3', ['-readonly', join(dataDir, 'calamo.sqlite3'), sql], { encoding: 'utf8' }).trim());
}

const server = await startServer({ args: [] });
try {
  const author = await server.user('bench');
  const db = author.client;
  const me = author.user.id;

  // 10 books of 30 chapters with 10 sections each.
  const books = ok(
    await db.from('books').insert(Array.from({ length: 10 }, (_, i) => ({ title: `Book ${i}`, user_id: me }))).select('id'),
  );
  for (const [b, book] of books.entries()) {
    const chapters = ok(
      await db
        .from('chapters')
        .insert(Array.from({ length: 30 }, (_, i) => ({ book_id: book.id, title: `Chapter ${i + 1}`, order_index: i })))
        .select('id'),
    );
    const rows = chapters.flatMap((c, ci) =>
      Array.from({ length: 10 }, (_, i) => ({
        chapter_id: c.id,
        title: `Section ${i + 1}`,
        order_index: i,
        word_count: 400,
        content: { html: paragraphHtml(400, b * 1000 + ci * 10 + i) },
      })),
    );
    ok(await db.from('sections').insert(rows));
  }

  const [one] = books;
  const floor = await measure(async () => ok(await db.from('books').select('id').eq('id', one.id).single()));
  const read = await measure(() => currentCounts(db, me));
  const counts = await currentCounts(db, me);
  if (counts.size !== 3000) throw new Error(`expected 3000 sections, read ${counts.size}`);
  const baseline = Object.fromEntries([...counts].map(([id, c]) => [id, c.words]));
  const cycle = await measure(async () => {
    const now = await currentCounts(db, me);
    let total = 0;
    for (const [id, c] of now) total += Math.max(0, c.words - (baseline[id] ?? 0));
    ok(
      await db.from('daily_word_counts').upsert(
        { user_id: me, date: '2026-03-05', words_written: total, baseline_word_counts: baseline, book_breakdown: {} },
        { onConflict: 'user_id,date' },
      ),
    );
  });

  // A 150,000-word book: 50 sections of 3,000 words. Its automatic versions as the rules make
  // them while each section grows (one at every multiple of 250 words, and one on the 13-minute
  // clock between), 5,000 in all, the later ones of full-length sections being revised.
  const [storyChapter] = ok(
    await db.from('chapters').insert({ book_id: one.id, title: 'The long book', order_index: 99 }).select('id'),
  );
  const story = ok(
    await db
      .from('sections')
      .insert(Array.from({ length: 50 }, (_, i) => ({ chapter_id: storyChapter.id, title: `Scene ${i + 1}`, order_index: i })))
      .select('id'),
  );
  const before = versionBytes(server.dataDir);
  let rawBytes = 0;
  const versions = [];
  const texts = story.map((_, s) => draft(1000 + s, 3100));
  for (let v = 0; v < 5000; v++) {
    const s = v % 50;
    const step = Math.floor(v / 50); // 100 versions per section
    let words = Math.min(3000, 125 + step * 125);
    if (step >= 24) {
      // Full length: revised, a few words changed and the end trimmed or extended.
      revise(texts[s], s * 100 + step, 8);
      words += (step % 7) * 3;
    }
    const html = prose(texts[s], words);
    rawBytes += Buffer.byteLength(html);
    versions.push({ section_id: story[s].id, content: { html }, word_count: words, snapshot_type: 'auto' });
  }
  for (let i = 0; i < versions.length; i += 100) ok(await db.from('section_versions').insert(versions.slice(i, i + 100)));
  const after = versionBytes(server.dataDir);
  // The history dialog's list, as the interface reads it (without the texts), and the text of
  // the one version an author restores.
  const historyList = () =>
    db
      .from('section_versions')
      .select('id, section_id, word_count, snapshot_type, version_type, notes, created_at')
      .eq('section_id', story[7].id)
      .is('checkpoint_id', null)
      .order('created_at', { ascending: false })
      .limit(50);
  const history = await measure(async () => ok(await historyList()));
  const [chosen] = ok(await historyList()).slice(-1);
  const restoreRead = await measure(async () =>
    ok(await db.from('section_versions').select('content').eq('id', chosen.id).maybeSingle()),
  );

  // One more version of a full-length section, as the editor writes it.
  const full = versions[versions.length - 1];
  const write = await measure(async () =>
    ok(await db.from('section_versions').insert({ ...full, section_id: story[0].id })),
  );

  const line = (name, m) =>
    console.log(
      `${name.padEnd(58)} p50 ${m.p50.toFixed(2).padStart(8)} ms  p99 ${m.p99.toFixed(2).padStart(8)} ms  ${(m.p50 / floor.p50).toFixed(2).padStart(6)}x`,
    );
  console.log(`engine: ${engine}, ${rounds} rounds`);
  line('one-row read (floor)', floor);
  line('current counts, 10 books x 300 sections (goal < 5x)', read);
  line('update cycle at 3,000 sections (read + upsert)', cycle);
  line('history list, 50 of 5,000 versions', history);
  line("one version's text, read to restore it", restoreRead);
  line('one version written (3,000 words)', write);
  const perVersion = (after - before) / 5000;
  console.log(
    `storage: 5,000 versions, ${(rawBytes / 5000 / 1024).toFixed(1)} KiB of HTML each on average; section_versions grew ${(perVersion / 1024).toFixed(1)} KiB per version (${(perVersion / (rawBytes / 5000)).toFixed(2)}x the raw HTML)`,
  );
} finally {
  await server.stop();
}
