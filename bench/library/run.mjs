// Backing up a library while the program writes: `calamo-desktop --backup` of a library of 10
// books of 120,000 words each (plus, standing in for section versions, which the schema does not
// keep yet, 5,000 earlier copies of sections in an extra table) against copying the database
// file, in time and size; and a section save's time while a backup runs against one without.
//
//   node --experimental-websocket bench/library/run.mjs [--saves 200]
// (after scripts/build: needs calamo-backend and calamo-desktop; no display)
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../../backend/tests/protocol/test/server.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const desktop = join(process.env.CALAMO_BIN ?? join(root, 'build/release/bin'), 'calamo-desktop');
const saves = Number(process.argv[process.argv.indexOf('--saves') + 1]) || 200;

const xdg = mkdtempSync(join(tmpdir(), 'calamo-bench-library-'));
const dataDir = join(xdg, 'calamo-desktop');
mkdirSync(dataDir, { mode: 0o700 });
const versionsSchema = join(xdg, 'versions-schema.json');
writeFileSync(versionsSchema, JSON.stringify({
  component: 'bench_versions',
  tables: [{
    name: 'bench_section_versions',
    columns: [
      { name: 'id', type: 'uuid', primary_key: true, default: 'gen_random_uuid()' },
      { name: 'content', type: 'jsonb', nullable: false },
    ],
    // Written by the service role only.
    policies: [],
  }],
}));

const words = (n, seed) =>
  Array.from({ length: n }, (_, i) => ['salt', 'road', 'lantern', 'keeper', 'harbour', 'night'][(i * 7 + seed) % 6]).join(' ');
const ok = ({ data, error }) => {
  if (error) throw new Error(error.message);
  return data;
};

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const server = await startServer({ dataDir, args: ['--desktop', '--schema', versionsSchema] });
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
  const admin = server.admin();
  for (let i = 0; i < 5000; i += 250) {
    ok(await admin.from('bench_section_versions').insert(
      Array.from({ length: 250 }, (_, j) => ({ content: { html: `<p>${words(2000, i + j)}</p>` } })),
    ));
  }

  const target = sections[0].id;
  let n = 0;
  const save = async () => {
    const start = process.hrtime.bigint();
    ok(await db.from('sections').update({ content: { html: `<p>${words(2000, ++n)}</p>` } }).eq('id', target));
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  for (let i = 0; i < 20; i++) await save();
  const quiet = [];
  for (let i = 0; i < saves; i++) quiet.push(await save());

  const file = join(xdg, 'library.calamo-backup');
  const env = { ...process.env, XDG_DATA_HOME: xdg };
  let t = process.hrtime.bigint();
  copyFileSync(join(dataDir, 'calamo.sqlite3'), join(xdg, 'copy.sqlite3'));
  const copyMs = Number(process.hrtime.bigint() - t) / 1e6;
  t = process.hrtime.bigint();
  const run = spawnSync(desktop, ['--backup', file], { env, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(run.stderr);
  const backupMs = Number(process.hrtime.bigint() - t) / 1e6;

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

  const dbBytes = statSync(join(dataDir, 'calamo.sqlite3')).size;
  const fileBytes = statSync(file).size;
  console.log(`library: 10 books x 120,000 words, 5,000 stand-in versions; database ${(dbBytes / 1e6).toFixed(1)} MB`);
  console.log(`copy of the database file: ${copyMs.toFixed(0)} ms`);
  console.log(`calamo-desktop --backup:   ${backupMs.toFixed(0)} ms (${(backupMs / copyMs).toFixed(2)}x the copy; goal under 2x), ` +
    `file ${(fileBytes / 1e6).toFixed(1)} MB (${(fileBytes / dbBytes).toFixed(2)}x the database)`);
  console.log(`section save p50: ${median(quiet).toFixed(1)} ms alone, ${median(busy).toFixed(1)} ms during backups ` +
    `(${(median(busy) / median(quiet)).toFixed(2)}x)`);
} finally {
  await server.stop({ keepData: true });
  rmSync(xdg, { recursive: true, force: true });
}
