// The manuscript's hot reads through supabase-js against a real calamo-backend: the bookshelf of
// an author with 200 books (own books with their collaborators, then the shared books) and the
// tree of one book with 10 parts, 100 chapters and 300 sections (parts, chapters, sections).
// Prints p50 and p99 of each, and each p50 as a ratio to the p50 of a one-row read (the floor
// of a request through the client) measured in the same run.
//
//   node --experimental-websocket bench/manuscript/run.mjs [--rounds 200]
// (after scripts/build; uses the protocol tests' harness and client)
import { startServer } from '../../backend/tests/protocol/test/server.mjs';

const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || 200;

function ok({ data, error }) {
  if (error) throw new Error(error.message);
  return data;
}

async function measure(fn) {
  for (let i = 0; i < 10; i++) await fn();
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

const server = await startServer();
try {
  const author = await server.user('bench');
  const friend = await server.user('friend');
  const db = author.client;
  const me = author.user.id;

  const books = ok(
    await db
      .from('books')
      .insert(Array.from({ length: 200 }, (_, i) => ({ title: `Book ${i}`, user_id: me, target_word_count: 50000 })))
      .select('id'),
  );
  // Collaborators are added by the server (an accepted invitation), never by the owner alone.
  const admin = server.admin();
  ok(
    await admin
      .from('book_collaborators')
      .insert(books.slice(0, 50).map((b) => ({ book_id: b.id, user_id: friend.user.id, role: 'editor' }))),
  );
  const theirs = ok(
    await friend.client
      .from('books')
      .insert(Array.from({ length: 20 }, (_, i) => ({ title: `Theirs ${i}`, user_id: friend.user.id })))
      .select('id'),
  );
  ok(
    await admin
      .from('book_collaborators')
      .insert(theirs.map((b) => ({ book_id: b.id, user_id: me, role: 'viewer' }))),
  );

  const bookId = books[0].id;
  const parts = ok(
    await db
      .from('parts')
      .insert(Array.from({ length: 10 }, (_, i) => ({ book_id: bookId, title: `Part ${i + 1}`, order_index: i })))
      .select('id'),
  );
  const chapters = ok(
    await db
      .from('chapters')
      .insert(
        Array.from({ length: 100 }, (_, i) => ({
          book_id: bookId,
          part_id: parts[Math.floor(i / 10)].id,
          title: `Chapter ${i + 1}`,
          order_index: i,
        })),
      )
      .select('id'),
  );
  ok(
    await db.from('sections').insert(
      Array.from({ length: 300 }, (_, i) => ({
        chapter_id: chapters[Math.floor(i / 3)].id,
        title: `Section ${(i % 3) + 1}`,
        order_index: i % 3,
        word_count: 1000,
        content: { html: `<p>${'word '.repeat(1000)}</p>` },
      })),
    ),
  );

  const floor = await measure(async () => ok(await db.from('profiles').select('id').eq('id', me)));
  const bookshelf = await measure(async () => {
    ok(
      await db
        .from('books')
        .select('*, book_collaborators(user_id, role)')
        .eq('user_id', me)
        .order('updated_at', { ascending: false }),
    );
    const collabs = ok(await db.from('book_collaborators').select('book_id, role').eq('user_id', me).neq('role', 'owner'));
    const shared = ok(
      await db
        .from('books')
        .select('*')
        .in('id', collabs.map((c) => c.book_id))
        .order('updated_at', { ascending: false }),
    );
    ok(
      await db
        .from('profiles')
        .select('id, full_name, pen_name')
        .in('id', [...new Set(shared.map((b) => b.user_id))]),
    );
  });
  const tree = await measure(async () => {
    ok(await db.from('parts').select('*').eq('book_id', bookId).order('order_index'));
    const ch = ok(await db.from('chapters').select('*').eq('book_id', bookId).order('order_index'));
    const sections = ok(
      await db
        .from('sections')
        .select('*')
        .in('chapter_id', ch.map((c) => c.id))
        .order('order_index'),
    );
    if (sections.length !== 300) throw new Error(`tree read ${sections.length} sections`);
  });

  const line = (name, r) =>
    `${name.padEnd(44)} p50 ${r.p50.toFixed(2).padStart(8)} ms  p99 ${r.p99.toFixed(2).padStart(8)} ms  p50 ratio ${(r.p50 / floor.p50).toFixed(1).padStart(6)}x`;
  console.log(`manuscript reads, ${rounds} rounds each, through supabase-js`);
  console.log(line('one-row read (floor)', floor));
  console.log(line('bookshelf, 200 own + 20 shared books', bookshelf));
  console.log(line('tree: 10 parts, 100 chapters, 300 sections', tree));
} finally {
  await server.stop();
}
