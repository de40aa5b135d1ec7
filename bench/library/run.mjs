// Backing up a library while the program writes: `calamo-desktop --backup` of a library of 10
// books of 120,000 words each with 5,000 section versions, against copying the database file, in
// time and size; and a section save's time while backups run against one without.
//
//   node --experimental-websocket bench/library/run.mjs [--saves 200] [--runs 5]
// (after scripts/build: needs calamo-backend and calamo-desktop; no display)
//
// The backup's time is the whole `calamo-desktop --backup` command, program start included (it
// starts no backend and no toolkit); the start alone (`calamo-desktop --version`) is printed
// beside it. Each time is the median of --runs runs; the file copy gets the same warm page cache.
// Two baselines: the plain copy (`copyFileSync`: the kernel copies the file within the page
// cache and nothing reaches the disk before it returns), and the same copy synced to the disk
// (fsync of the copy and of its folder), which is what the backup does with its own file before
// it counts as made. Neither target exists before it is timed.
import { spawn, spawnSync } from 'node:child_process';
import {
  closeSync, copyFileSync, cpSync, fsyncSync, mkdirSync, mkdtempSync, openSync, rmSync, statSync, unlinkSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../../backend/tests/protocol/test/server.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const desktop = join(process.env.CALAMO_BIN ?? join(root, 'build/release/bin'), 'calamo-desktop');
const option = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1]) || fallback;
const saves = option('--saves', 200);
const runs = option('--runs', 5);

const xdg = mkdtempSync(join(tmpdir(), 'calamo-bench-library-'));
const dataDir = join(xdg, 'calamo-desktop');
mkdirSync(dataDir, { mode: 0o700 });

// Text that compresses about as prose does: words of a 4,000-word vocabulary drawn with a
// Zipf-like skew (a few words very often, most rarely), sentences and paragraphs.
const syllables = ['an', 'bel', 'cor', 'dun', 'el', 'fen', 'gar', 'hol', 'ir', 'jun', 'kel', 'lor',
  'mar', 'nor', 'ol', 'pen', 'quin', 'ros', 'sal', 'tor', 'ul', 'ven', 'wes', 'yor'];
const vocabulary = Array.from({ length: 4000 }, (_, i) =>
  Array.from({ length: 1 + (i % 3) }, (_, k) => syllables[(i * 7 + k * 13 + (i >> 5)) % syllables.length]).join(''));
const words = (n, seed) => {
  let state = (seed * 2654435761 + 1) >>> 0;
  const random = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const out = [];
  for (let i = 0; i < n; i++) {
    let word = vocabulary[Math.floor(vocabulary.length * random() ** 3)];
    if (random() < 0.08) word += random() < 0.5 ? ',' : '.';
    if (random() < 0.01) word += '</p><p>';
    out.push(word);
  }
  return out.join(' ');
};
const ok = ({ data, error }) => {
  if (error) throw new Error(error.message);
  return data;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const timed = (work) => {
  const t = process.hrtime.bigint();
  work();
  return ms(t);
};

const server = await startServer({ dataDir, args: ['--desktop'] });
try {
  // The desktop's own service signs up without the human check.
  const db = server.anon();
  ok(await db.auth.signUp({ email: 'bench@example.org', password: 'correct horse battery' }));
  const sections = [];
  for (let b = 0; b < 10; b++) {
    const [book] = ok(await db.from('books').insert({ title: `Book ${b}` }).select('id'));
    const chapters = ok(await db.from('chapters').insert(
      Array.from({ length: 20 }, (_, i) => ({ book_id: book.id, title: `Chapter ${i}`, order_index: i })),
    ).select('id'));
    for (const chapter of chapters) {
      // 20 chapters x 3 sections x 2,000 words = 120,000 words a book.
      const rows = Array.from({ length: 3 }, (_, i) => ({
        chapter_id: chapter.id, title: `Section ${i}`, order_index: i,
        content: { html: `<p>${words(2000, i + b)}</p>` }, word_count: 2000,
      }));
      sections.push(...ok(await db.from('sections').insert(rows).select('id')));
    }
  }
  // 5,000 automatic versions spread over the sections, each a whole copy of a 2,000-word text.
  for (let i = 0; i < 5000; i += 250) {
    ok(await db.from('section_versions').insert(
      Array.from({ length: 250 }, (_, j) => ({
        section_id: sections[(i + j) % sections.length].id,
        content: { html: `<p>${words(2000, i + j)}</p>` }, word_count: 2000,
        snapshot_type: 'auto',
      })),
    ));
  }

  const target = sections[0].id;
  let n = 0;
  const save = async () => {
    const start = process.hrtime.bigint();
    ok(await db.from('sections').update({ content: { html: `<p>${words(2000, ++n)}</p>` } }).eq('id', target));
    return ms(start);
  };
  for (let i = 0; i < 20; i++) await save();
  const quiet = [];
  for (let i = 0; i < saves; i++) quiet.push(await save());

  const env = { ...process.env, XDG_DATA_HOME: xdg, CALAMO_AUTOMATIC_BACKUPS: 'false' };
  const database = join(dataDir, 'calamo.sqlite3');
  const file = join(xdg, 'library.calamo-backup');
  const copy = join(xdg, 'copy.sqlite3');
  const run = (args) => {
    const done = spawnSync(desktop, args, { env, encoding: 'utf8' });
    if (done.status !== 0) throw new Error(`${args.join(' ')}: ${done.stderr}`);
    return done.stdout;
  };
  const sync = (path) => {
    const fd = openSync(path, 'r');
    try { fsyncSync(fd); } finally { closeSync(fd); }
  };
  const copyMs = [], syncedMs = [], backupMs = [], startMs = [], ownMs = [];
  // The library was just written: its pages go to the disk first, so that no sync timed below
  // waits for them.
  spawnSync('sync');
  for (let i = 0; i < runs; i++) {
    copyMs.push(timed(() => copyFileSync(database, copy)));
    unlinkSync(copy);
    syncedMs.push(timed(() => { copyFileSync(database, copy); sync(copy); sync(xdg); }));
    unlinkSync(copy);
    startMs.push(timed(() => run(['--version'])));
    rmSync(file, { force: true });
    let said = '';
    backupMs.push(timed(() => { said = run(['--backup', file]); }));
    // "... is backed up in FILE (N ms)": the backup itself, as the program times it.
    ownMs.push(Number(/\((\d+) ms\)/.exec(said)?.[1] ?? NaN));
  }

  // Saves while backups run, one after another, until enough saves were timed.
  const busy = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      await new Promise((done) => {
        const child = spawn(desktop, ['--backup', join(xdg, 'again.calamo-backup')], { env, stdio: 'ignore' });
        child.on('exit', done);
      });
    }
  })();
  for (let i = 0; i < saves; i++) busy.push(await save());
  running = false;
  await loop;

  const dbBytes = statSync(database).size;
  const fileBytes = statSync(file).size;
  const copyP50 = median(copyMs), syncedP50 = median(syncedMs), backupP50 = median(backupMs), startP50 = median(startMs), ownP50 = median(ownMs);
  const row = (label, value, unit, base) => console.log(
    `  ${label.padEnd(34)} ${value.toFixed(unit === 'MB' ? 1 : 0).padStart(6)} ${unit}   ${(value / base).toFixed(2)}x`);
  console.log(`library: 10 books x 120,000 words, 5,000 section versions; database ${(dbBytes / 1e6).toFixed(1)} MB`);
  console.log(`median of ${runs} runs; baseline: copying the database file, ${copyP50.toFixed(0)} ms`);
  row('the backup itself (goal under 2x)', ownP50, 'ms', copyP50);
  console.log(`baseline: copying the database file and syncing the copy to the disk, ${syncedP50.toFixed(0)} ms`);
  row('the backup itself (syncs its file)', ownP50, 'ms', syncedP50);
  console.log(`baseline: copying the database file, ${copyP50.toFixed(0)} ms`);
  row('calamo-desktop --backup, whole', backupP50, 'ms', copyP50);
  row('  program start (--version)', startP50, 'ms', copyP50);
  console.log(`baseline: the database file, ${(dbBytes / 1e6).toFixed(1)} MB`);
  row('backup file', fileBytes / 1e6, 'MB', dbBytes / 1e6);
  const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
  console.log(`baseline: a section save with no backup running, p50 ${median(quiet).toFixed(1)} ms, p90 ${p90(quiet).toFixed(1)} ms`);
  console.log(`  during backups: p50 ${median(busy).toFixed(1)} ms (${(median(busy) / median(quiet)).toFixed(2)}x), ` +
    `p90 ${p90(busy).toFixed(1)} ms (${(p90(busy) / p90(quiet)).toFixed(2)}x)`);
} finally {
  await server.stop({ keepData: true });
  // CALAMO_BENCH_KEEP=folder keeps the library, to profile a backup of it.
  if (process.env.CALAMO_BENCH_KEEP) cpSync(dataDir, process.env.CALAMO_BENCH_KEEP, { recursive: true });
  rmSync(xdg, { recursive: true, force: true });
}
