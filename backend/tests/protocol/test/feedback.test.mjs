// Viewer feedback from the reading view: a comment "sent privately to the author". The viewer
// may send it on a section of the book; only the book's owner and the viewer read it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, startServer } from './server.mjs';

let server, service;
const users = {};
before(async () => {
  server = await startServer();
  service = server.admin();
  for (const name of ['owner', 'coauthor', 'editor', 'viewer', 'stranger']) users[name] = await server.user(name);
});
after(async () => {
  await server?.stop();
});

async function insert(client, table, rows) {
  return ok(await client.from(table).insert(rows).select(), `insert into ${table}`);
}

test('viewer feedback is read only by the owner and its writer', async () => {
  const c = users.owner.client;
  const [book] = await insert(c, 'books', { title: 'Shared', user_id: users.owner.user.id });
  const [other] = await insert(c, 'books', { title: 'Other', user_id: users.owner.user.id });
  const [chapter] = await insert(c, 'chapters', { book_id: book.id, title: 'One' });
  const [otherChapter] = await insert(c, 'chapters', { book_id: other.id, title: 'One' });
  const [section] = await insert(c, 'sections', { chapter_id: chapter.id, title: 'Scene' });
  const [otherSection] = await insert(c, 'sections', { chapter_id: otherChapter.id, title: 'Scene' });
  await insert(service, 'book_collaborators', [
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]);
  const feedback = (who, extra = {}) => ({
    book_id: book.id,
    section_id: section.id,
    user_id: users[who].user.id,
    content: 'Loved it',
    comment_type: 'viewer_feedback',
    ...extra,
  });
  const [sent] = await insert(users.viewer.client, 'comments', feedback('viewer'));
  assert.equal(sent.comment_type, 'viewer_feedback');

  // Refused: a stranger, a blank text, another's name, a section of another book, a viewer's
  // ordinary comment.
  for (const [who, row] of [
    ['stranger', feedback('stranger')],
    ['viewer', feedback('viewer', { content: '   ' })],
    ['viewer', feedback('owner')],
    ['viewer', feedback('viewer', { section_id: otherSection.id })],
    ['viewer', feedback('viewer', { comment_type: null })],
  ]) {
    const r = await users[who].client.from('comments').insert(row);
    assert.ok(r.error, `${who} ${JSON.stringify(row)}`);
  }

  const seen = {};
  for (const who of ['owner', 'coauthor', 'editor', 'viewer', 'stranger']) {
    const r = await users[who].client.from('comments').select('id').eq('id', sent.id);
    seen[who] = (r.data ?? []).length;
  }
  assert.deepEqual(seen, { owner: 1, coauthor: 0, editor: 0, viewer: 1, stranger: 0 });

  // The editor's own comment is read by the owner, co-author and editor, not the viewer.
  const [comment] = await insert(users.editor.client, 'comments', {
    book_id: book.id,
    section_id: section.id,
    user_id: users.editor.user.id,
    content: 'Tighten this',
  });
  for (const [who, count] of [['owner', 1], ['coauthor', 1], ['editor', 1], ['viewer', 0]]) {
    const r = await users[who].client.from('comments').select('id').eq('id', comment.id);
    assert.equal((r.data ?? []).length, count, who);
  }
});
