// The section review through supabase-js against a real calamo-backend and an instant stand-in
// language model service (a test fixture on this computer that answers at once): the p50 of
// ai-batch-edit on a section of about 10,000 words (the prompt built, sent and its 20
// suggestions checked against the text and stored in one transaction) as a ratio to the p50 of
// ai-status (the floor of a function call through the client), measured in the same run, with
// the prompt's size. Then the writing checks (no model) on the same section, as a ratio to the
// same floor.
//
//   node --experimental-websocket bench/assistant/run.mjs [--rounds 50]
// (after scripts/build; uses the protocol tests' harness, client and stand-in)
import { startServer } from '../../backend/tests/protocol/test/server.mjs';
import { startStandInModel } from '../../backend/tests/protocol/test/stand-in-model.mjs';

const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || 50;
const WORDS = 'the harbour lay quiet under a grey sky while gulls wheeled above the masts'.split(' ');

function sectionHtml(words) {
  const paragraphs = [];
  for (let p = 0; p * 100 < words; p++) {
    const out = [];
    for (let i = 0; i < 100; i++) out.push(WORDS[(i * 7 + p) % WORDS.length]);
    paragraphs.push(`<p>${out.join(' ')}. Passage ${p} ends here.</p>`);
  }
  return paragraphs.join('');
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
  return { p50: times[Math.floor(times.length / 2)], p99: times[Math.min(times.length - 1, Math.floor(0.99 * times.length))] };
}

function ok({ data, error }) {
  if (error) throw new Error(error.message);
  return data;
}

async function setUp(server) {
  const { client, user } = await server.user('bench');
  const [book] = ok(await client.from('books').insert({ title: 'Bench', user_id: user.id }).select());
  const [chapter] = ok(await client.from('chapters').insert({ book_id: book.id, title: 'One', order_index: 0 }).select());
  const html = sectionHtml(10000);
  const [section] = ok(await client.from('sections').insert({
    chapter_id: chapter.id, title: 'Long', order_index: 0, content: { html }, word_count: 10000,
  }).select());
  return { client, section, html };
}

async function call(client, name, body) {
  const { data, error } = await client.functions.invoke(name, { body });
  if (error) throw new Error(`${name}: ${error.message}`);
  return data;
}

const model = await startStandInModel();
model.script = 'suggestions';
model.suggest = () => Array.from({ length: 20 }, (_, i) => ({
  original_text: `Passage ${i} ends here.`, suggested_text: `Passage ${i} closes here.`, reason: 'r', category: 'style',
}));
const withModel = await startServer({
  env: { CALAMO_LLM_BASE_URL: model.url, CALAMO_LLM_MODEL: 'bench', CALAMO_LLM_API_KEY: 'sk-bench' },
});
const rules = await startServer();
try {
  const a = await setUp(withModel);
  const status = await measure(() => call(a.client, 'ai-status', {}));
  const review = await measure(() => call(a.client, 'ai-batch-edit', { sectionId: a.section.id, content: a.html, bookId: null }));
  const prompt = model.requests.at(-1).prompt;
  const b = await setUp(rules);
  const rulesStatus = await measure(() => call(b.client, 'ai-status', {}));
  const checks = await measure(() => call(b.client, 'ai-batch-edit', { sectionId: b.section.id, content: b.html, bookId: null }));
  const f = (x) => x.toFixed(2);
  console.log(`section: 10,000 words, ${a.html.length} bytes of HTML; prompt sent: ${prompt.length} characters, ${prompt.split(/\s+/).length} words; ${rounds} rounds`);
  console.log(`ai-status (floor)                 p50 ${f(status.p50)} ms  p99 ${f(status.p99)} ms`);
  console.log(`ai-batch-edit, instant stand-in   p50 ${f(review.p50)} ms  p99 ${f(review.p99)} ms  ratio ${f(review.p50 / status.p50)}x`);
  console.log(`ai-status, no model (floor)       p50 ${f(rulesStatus.p50)} ms`);
  console.log(`ai-batch-edit, writing checks     p50 ${f(checks.p50)} ms  p99 ${f(checks.p99)} ms  ratio ${f(checks.p50 / rulesStatus.p50)}x`);
} finally {
  await withModel.stop();
  await rules.stop();
  await model.close();
}
