// The server function export-manuscript over HTTP: who may export, the three answer forms
// (DOCX as the body, PDF as JSON with Base64 content, errors as JSON), and a cover address that
// points outside our own storage, which is never fetched.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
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

async function sharedBook(extra = {}) {
  const c = users.owner.client;
  const [book] = await insert(c, 'books', { title: 'The Salt Road', author: 'Ada Quill', user_id: users.owner.user.id, ...extra });
  const [part] = await insert(c, 'parts', { book_id: book.id, title: 'Part One', order_index: 0 });
  const [chapter] = await insert(c, 'chapters', { book_id: book.id, part_id: part.id, title: 'Chapter One', order_index: 0 });
  await insert(c, 'sections', [
    { chapter_id: chapter.id, title: 'Scene 1', order_index: 0, content: { html: '<p>The <strong>first</strong> scene.</p>' } },
    { chapter_id: chapter.id, title: 'Scene 2', order_index: 1, content: { html: '<p>The second scene.</p>' } },
  ]);
  await insert(service, 'book_collaborators', [
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]);
  return book;
}

function exportAs(who, body) {
  return fetch(`${server.url}/functions/v1/export-manuscript`, {
    method: 'POST',
    headers: {
      Authorization: `Bearer ${who.session.access_token}`,
      apikey: server.publishableKey,
      'Content-Type': 'application/json',
    },
    body: JSON.stringify(body),
  });
}

describe('export-manuscript', () => {
  test('owner, co-author and editor export; viewer and stranger get 403 with error', async () => {
    const book = await sharedBook();
    const expected = { owner: 200, coauthor: 200, editor: 200, viewer: 403, stranger: 403 };
    for (const [name, status] of Object.entries(expected)) {
      const r = await exportAs(users[name], { bookId: book.id, format: 'docx' });
      assert.equal(r.status, status, name);
      if (status === 200) {
        assert.equal(r.headers.get('content-type'), 'application/vnd.openxmlformats-officedocument.wordprocessingml.document');
        const bytes = Buffer.from(await r.arrayBuffer());
        assert.equal(bytes.subarray(0, 2).toString(), 'PK', name);
        // The scenes' words are in the package's main part (deflated, so look for the part name).
        assert.ok(bytes.includes(Buffer.from('word/document.xml')), name);
      } else {
        const body = await r.json();
        assert.equal(typeof body.error, 'string', name);
      }
    }
  });

  test('PDF answers JSON with Base64 content and a file name', async () => {
    const book = await sharedBook();
    const r = await exportAs(users.editor, { bookId: book.id, format: 'pdf' });
    assert.equal(r.status, 200);
    const body = await r.json();
    assert.equal(body.filename, 'The Salt Road.pdf');
    const pdf = Buffer.from(body.content, 'base64');
    assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
  });

  test('fontSize sets the PDF type size', async () => {
    const book = await sharedBook();
    const [chapter] = await insert(users.owner.client, 'chapters', { book_id: book.id, title: 'Long', order_index: 1 });
    const words = Array.from({ length: 3000 }, (_, i) => ['salt', 'road', 'lantern', 'harbour'][i % 4]).join(' ');
    await insert(users.owner.client, 'sections', { chapter_id: chapter.id, title: 'S', order_index: 0, content: { html: `<p>${words}</p>` } });
    const pages = async (fontSize) => {
      const r = await exportAs(users.owner, { bookId: book.id, format: 'pdf', fontSize });
      assert.equal(r.status, 200, String(fontSize));
      const pdf = Buffer.from((await r.json()).content, 'base64').toString('latin1');
      return pdf.match(/\/Type\s*\/Page\b/g).length;
    };
    const [small, usual, large] = [await pages(8), await pages(undefined), await pages(16)];
    assert.ok(small < usual && usual < large, `pages at 8, 11 and 16 pt: ${small}, ${usual}, ${large}`);
  });

  test('bad requests answer 400 or 401 with error', async () => {
    const book = await sharedBook();
    for (const [body, status] of [
      [{ bookId: book.id, format: 'odt' }, 400],
      [{ format: 'docx' }, 400],
      [{ bookId: `${book.id}&select=*`, format: 'docx' }, 400],
      [{ bookId: book.id, format: 'pdf', fontSize: 40 }, 400],
      [{ bookId: book.id, format: 'pdf', fontSize: '12' }, 400],
    ]) {
      const r = await exportAs(users.owner, body);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.equal(typeof (await r.json()).error, 'string');
    }
    const anon = await fetch(`${server.url}/functions/v1/export-manuscript`, {
      method: 'POST',
      headers: { apikey: server.publishableKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ bookId: book.id }),
    });
    assert.equal(anon.status, 401);
  });

  test('a cover address outside our storage is never fetched', async () => {
    let requests = 0;
    const outside = createServer((req, res) => {
      requests += 1;
      res.end('no');
    });
    await new Promise((resolve) => outside.listen(0, '127.0.0.1', resolve));
    try {
      const { port } = outside.address();
      for (const url of [`http://127.0.0.1:${port}/cover.png`, `http://127.0.0.1:${port}/storage/v1/object/public/avatars/x.png`]) {
        const book = await sharedBook({ cover_image_url: url });
        const r = await exportAs(users.owner, { bookId: book.id, format: 'docx' });
        assert.equal(r.status, 200, url);
      }
      assert.equal(requests, 0);
    } finally {
      outside.close();
    }
  });
});
