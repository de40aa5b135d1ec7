// Section reviews and field suggestions through supabase-js: the rule-based writing checks
// without a language model, and the stand-in model service (a test fixture) with one: who may
// have a section reviewed and read or decide its suggestions, the caps, the rows stored, what
// ai-status tells, every failure of the model, and the key absent from every answer and log line.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, startServer } from './server.mjs';
import { startStandInModel } from './stand-in-model.mjs';

const KEY = 'sk-test-7c1f0e5b2d9a4e8f-never-shown';
const answers = [];

// Calls a function; answers { status, body } for success and failure alike.
async function call(client, name, body) {
  const { data, error } = await client.functions.invoke(name, { body });
  if (!error) {
    answers.push(JSON.stringify(data));
    return { status: 200, body: data };
  }
  const status = error.context?.status ?? 0;
  const text = error.context ? await error.context.text() : String(error);
  answers.push(text);
  let parsed = text;
  try { parsed = JSON.parse(text); } catch { /* kept as text */ }
  return { status, body: parsed };
}

async function insert(client, table, rows) {
  return ok(await client.from(table).insert(rows).select(), `insert into ${table}`);
}

const sixtyWords = Array.from({ length: 60 }, (_, i) => `word${i}`).join(' ');
const sectionHtml = `<p>He opened the the door.</p><p>${sixtyWords}.</p>`;

// A book of the owner with one section, shared with a co-author, an editor and a viewer.
async function sharedSection(server, users, html = sectionHtml) {
  const c = users.owner.client;
  const [book] = await insert(c, 'books', { title: 'The Salt Road', user_id: users.owner.user.id });
  const [chapter] = await insert(c, 'chapters', { book_id: book.id, title: 'One', order_index: 0 });
  const [section] = await insert(c, 'sections', {
    chapter_id: chapter.id, title: 'Arrival', order_index: 0, content: { html }, word_count: 66,
  });
  await insert(server.admin(), 'book_collaborators', [
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]);
  return { book, chapter, section };
}

async function makeUsers(server) {
  const users = {};
  for (const name of ['owner', 'coauthor', 'editor', 'viewer', 'stranger']) users[name] = await server.user(name);
  return users;
}

describe('without a language model: the writing checks', () => {
  let server, users;
  before(async () => {
    server = await startServer();
    users = await makeUsers(server);
  });
  after(async () => server?.stop());

  test('ai-status says rules, no suggestions and no service; anonymous callers are refused', async () => {
    const status = await call(users.owner.client, 'ai-status', {});
    assert.deepEqual(status, { status: 200, body: { review: 'rules', suggestions: false, service: null, model: null } });
    const anon = await call(server.anon(), 'ai-status', {});
    assert.equal(anon.status, 401);
  });

  test('a review stores the findings as pending rule rows, in one answer', async () => {
    const { section, book } = await sharedSection(server, users);
    const res = await call(users.owner.client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml, bookId: book.id });
    assert.equal(res.status, 200);
    assert.equal(res.body.source, 'rules');
    const found = res.body.suggestions;
    const repeated = found.find((s) => s.original_text === 'the the');
    assert.equal(repeated.suggested_text, 'the');
    assert.equal(repeated.suggestion_type, 'grammar');
    const long = found.find((s) => s.reason.includes('60 words'));
    assert.equal(long.suggested_text, null, 'a note has no replacement');
    assert.equal(long.suggestion_type, 'clarity');

    const rows = ok(await users.owner.client.from('ai_suggestions').select('*').eq('section_id', section.id)
      .eq('status', 'pending').order('created_at'));
    assert.deepEqual(rows.map((r) => r.id), found.map((s) => s.id), 'stored in the order found');
    assert.ok(rows.every((r) => r.source === 'rules' && r.status === 'pending'));
  });

  test('owner, co-author and editor may review and read; a viewer, a stranger and an unknown section get 403', async () => {
    const { section } = await sharedSection(server, users);
    for (const who of ['coauthor', 'editor']) {
      const res = await call(users[who].client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml, bookId: null });
      assert.equal(res.status, 200, who);
    }
    for (const who of ['viewer', 'stranger']) {
      const res = await call(users[who].client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml });
      assert.deepEqual(res, { status: 403, body: { error: 'Not allowed' } }, who);
      const rows = ok(await users[who].client.from('ai_suggestions').select('id').eq('section_id', section.id));
      assert.equal(rows.length, 0, `${who} reads no rows`);
    }
    const unknown = await call(users.owner.client, 'ai-batch-edit', {
      sectionId: '00000000-0000-4000-8000-000000000000', content: sectionHtml });
    assert.deepEqual(unknown, { status: 403, body: { error: 'Not allowed' } });
    const editorRows = ok(await users.editor.client.from('ai_suggestions').select('id').eq('section_id', section.id));
    assert.ok(editorRows.length > 0);
  });

  test('bad input: no section, empty text, malformed ids', async () => {
    const { section } = await sharedSection(server, users);
    const cases = [
      [{}, 400, 'Please write some content first'],
      [{ sectionId: section.id, content: '' }, 400, 'Please write some content first'],
      [{ sectionId: section.id, content: '<p> </p><p><br></p>' }, 400, 'Please write some content first'],
      [{ sectionId: 'not-an-id', content: sectionHtml }, 400, 'Please write some content first'],
      [{ sectionId: section.id, content: sectionHtml, bookId: 'x' }, 400, 'bookId must be an id or null'],
      [{ sectionId: section.id, content: 42 }, 400, "content must be the section's HTML text"],
    ];
    for (const [body, status, error] of cases) {
      assert.deepEqual(await call(users.owner.client, 'ai-batch-edit', body), { status, body: { error } }, JSON.stringify(body));
    }
  });

  test('status moves once from pending; nothing else changes; no client inserts or deletes', async () => {
    const { section } = await sharedSection(server, users);
    const res = await call(users.owner.client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml });
    const [first, second] = res.body.suggestions;
    const c = users.owner.client;

    const accepted = ok(await c.from('ai_suggestions').update({ status: 'accepted' }).eq('id', first.id).select());
    assert.equal(accepted[0].status, 'accepted');
    // Decided rows stay decided: the update matches no row.
    const again = ok(await c.from('ai_suggestions').update({ status: 'rejected' }).eq('id', first.id).select());
    assert.equal(again.length, 0);
    // Back to pending, or to an unknown status: refused by the policy's check.
    for (const status of ['pending', 'done']) {
      const { error } = await c.from('ai_suggestions').update({ status }).eq('id', second.id);
      assert.equal(error?.code, '42501', status);
    }
    // The passage and its replacement stay as the review wrote them.
    const { error: rewrite } = await c.from('ai_suggestions')
      .update({ status: 'accepted', suggested_text: '<img src=x onerror=alert(1)>' }).eq('id', second.id);
    assert.equal(rewrite?.code, '23514');
    // A viewer cannot decide.
    const viewer = ok(await users.viewer.client.from('ai_suggestions').update({ status: 'dismissed' }).eq('id', second.id).select());
    assert.equal(viewer.length, 0);

    const { error: inserted } = await c.from('ai_suggestions').insert({
      section_id: section.id, original_text: 'x', suggested_text: 'y', status: 'pending' });
    assert.equal(inserted?.code, '42501');
    ok(await c.from('ai_suggestions').delete().eq('id', second.id));
    const still = ok(await c.from('ai_suggestions').select('id,status').eq('id', second.id));
    assert.deepEqual(still, [{ id: second.id, status: 'pending' }]);

    // The rows go with their section.
    ok(await c.from('sections').delete().eq('id', section.id));
    const gone = ok(await server.admin().from('ai_suggestions').select('id').eq('section_id', section.id));
    assert.equal(gone.length, 0);
  });

  test('calamo-ai needs a language model: 503 with a message that says so', async () => {
    const res = await call(users.owner.client, 'calamo-ai', { mode: 'CHARACTER', location: 'PLANNER', message: 'Generate traits' });
    assert.deepEqual(res, { status: 503, body: {
      error: 'Suggestions need a language model, and none is connected to this Calamo service.' } });
  });
});

describe('with the stand-in language model', () => {
  let server, users, model;
  before(async () => {
    model = await startStandInModel({ slowMs: 2500 });
    server = await startServer({
      env: {
        CALAMO_LLM_BASE_URL: model.url,
        CALAMO_LLM_MODEL: 'stand-in-editor',
        CALAMO_LLM_API_KEY: KEY,
        CALAMO_LLM_TIMEOUT_SECONDS: '2',
        CALAMO_LLM_MAX_CONCURRENT: '1',
        CALAMO_LLM_MAX_INPUT_WORDS: '100',
      },
    });
    users = await makeUsers(server);
  });
  after(async () => {
    await server?.stop();
    await model?.close();
  });

  test('ai-status names the model and the host only', async () => {
    const res = await call(users.owner.client, 'ai-status', {});
    assert.deepEqual(res.body, { review: 'model', suggestions: true, service: '127.0.0.1', model: 'stand-in-editor' });
  });

  test('a review sends the text with the model and key, and keeps the first 50 applicable suggestions', async () => {
    const { section, book } = await sharedSection(server, users);
    model.script = 'suggestions';
    model.suggestions = [
      { original_text: 'the the door', suggested_text: 'the door', reason: 'Repeated word.', category: 'grammar' },
      { original_text: 'not in the text', suggested_text: 'x', reason: 'r', category: 'style' },
      { original_text: 'opened', suggested_text: 'opened', reason: 'same', category: 'style' },
      { original_text: 'He opened', suggested_text: 'She opened', reason: 'Continuity.', category: 'Word Choice' },
      ...Array.from({ length: 60 }, (_, i) => ({
        original_text: `word${i}`, suggested_text: `term${i}`, reason: 'r', category: 'clarity' })),
    ];
    const before = model.requests.length;
    const res = await call(users.owner.client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml, bookId: book.id });
    assert.equal(res.status, 200);
    assert.equal(res.body.source, 'model');
    const request = model.requests[before];
    assert.equal(request.model, 'stand-in-editor');
    assert.equal(request.authorization, `Bearer ${KEY}`);
    assert.match(request.prompt, /He opened the the door\./);
    assert.doesNotMatch(request.prompt, /<p>/, 'the model gets the text, not the HTML');

    const got = res.body.suggestions;
    assert.equal(got.length, 50);
    assert.deepEqual(got.slice(0, 3).map((s) => [s.original_text, s.suggestion_type]),
      [['the the door', 'grammar'], ['He opened', 'word_choice'], ['word0', 'clarity']]);
    const rows = ok(await users.owner.client.from('ai_suggestions').select('*').eq('section_id', section.id).order('created_at'));
    assert.equal(rows.length, 50);
    assert.ok(rows.every((r) => r.source === 'model'));
  });

  test('a markup reply is stored as the text it is', async () => {
    const { section } = await sharedSection(server, users);
    model.script = 'markup';
    model.suggestions = [{ original_text: 'opened', suggested_text: '<img src=x onerror="alert(1)">', reason: 'r', category: 'style' }];
    const res = await call(users.owner.client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml });
    assert.equal(res.body.suggestions[0].suggested_text, '<img src=x onerror="alert(1)">');
  });

  test('a failing model answers its own message, stores nothing and never falls back to the rules', async () => {
    const { section } = await sharedSection(server, users);
    const cases = [
      ['401', 502, 'The language model service refused the request.'],
      ['500', 502, 'The language model service refused the request.'],
      ['malformed', 502, "The language model's answer could not be read."],
      ['slow', 504, 'The language model did not answer in time.'],
    ];
    for (const [script, status, error] of cases) {
      model.script = script;
      const res = await call(users.owner.client, 'ai-batch-edit', { sectionId: section.id, content: sectionHtml });
      assert.deepEqual(res, { status, body: { error } }, script);
    }
    const rows = ok(await users.owner.client.from('ai_suggestions').select('id').eq('section_id', section.id));
    assert.equal(rows.length, 0);
  });

  test('calls beyond llm_max_concurrent wait until the time-out, then answer 429', async () => {
    const { section } = await sharedSection(server, users);
    model.script = 'slow';
    const body = { sectionId: section.id, content: sectionHtml };
    const later = (ms, who) => new Promise((r) => setTimeout(r, ms)).then(() => call(users[who].client, 'ai-batch-edit', body));
    // One place, a 2 s time-out: the first holds it from 0 to 2 s, the second waits and holds it
    // from 2 to 4 s; the third, from 1 s on, waits until 3 s and gives up.
    const [first, second, third] = await Promise.all([later(0, 'owner'), later(100, 'coauthor'), later(1000, 'editor')]);
    assert.equal(first.status, 504);
    assert.equal(second.status, 504);
    assert.deepEqual(third, { status: 429, body: { error: 'The assistant is busy. Try again in a moment.' } });
  });

  test('a section over llm_max_input_words answers 413 without calling the model', async () => {
    const long = `<p>${Array.from({ length: 101 }, () => 'word').join(' ')}</p>`;
    const { section } = await sharedSection(server, users, long);
    const before = model.requests.length;
    const res = await call(users.owner.client, 'ai-batch-edit', { sectionId: section.id, content: long });
    assert.deepEqual(res, { status: 413, body: { error: 'This section is too long for one review (at most 100 words).' } });
    assert.equal(model.requests.length, before);
  });

  test('calamo-ai sends the prompt and answers the reply; bad modes and long messages are refused', async () => {
    model.script = 'reply';
    model.reply = '1. Brave\n2. Stubborn';
    const before = model.requests.length;
    const res = await call(users.owner.client, 'calamo-ai', {
      mode: 'CHARACTER', location: 'PLANNER', message: 'Generate 3-5 personality traits', bookId: null });
    assert.deepEqual(res, { status: 200, body: { reply: '1. Brave\n2. Stubborn' } });
    assert.equal(model.requests[before].messages.at(-1).content, 'Generate 3-5 personality traits');
    assert.equal(model.requests[before].authorization, `Bearer ${KEY}`);

    const cases = [
      [{ mode: 'POETRY', location: 'PLANNER', message: 'x' }, 400],
      [{ mode: 'STRUCTURE', location: 'ELSEWHERE', message: 'x' }, 400],
      [{ mode: 'STRUCTURE', location: 'PLANNER', message: '' }, 400],
      [{ mode: 'STRUCTURE', location: 'PLANNER', message: 'é'.repeat(8001) }, 413],
    ];
    for (const [body, status] of cases) {
      assert.equal((await call(users.owner.client, 'calamo-ai', body)).status, status, JSON.stringify(body).slice(0, 60));
    }
    assert.equal((await call(users.owner.client, 'calamo-ai', { mode: 'STRUCTURE', message: 'é'.repeat(8000) })).status, 200);
  });

  test('the key is in no answer and no log line', async () => {
    assert.ok(answers.length > 10);
    for (const a of answers) assert.ok(!a.includes(KEY), a.slice(0, 200));
    assert.ok(!server.log().includes(KEY));
  });
});

describe('settings', () => {
  test('a plain http base URL off this computer is refused at start, without echoing the key', async () => {
    await assert.rejects(
      startServer({ env: { CALAMO_LLM_BASE_URL: 'http://models.example.com/v1', CALAMO_LLM_MODEL: 'm', CALAMO_LLM_API_KEY: KEY } }),
      (err) => /llm_base_url/.test(err.message) && !err.message.includes(KEY),
    );
  });
});
