// A stand-in for an OpenAI-compatible language model service, for tests only: it speaks
// POST /v1/chat/completions, records what each request carried (model, bearer key, messages)
// and answers by script. It is a test fixture; Calamo itself never starts it.
//
//   const model = await startStandInModel();
//   model.script = 'suggestions' | 'slow' | '401' | '500' | 'malformed' | 'markup' | 'reply';
//   model.suggestions = [...]   // what 'suggestions' answers (a list serialised as JSON text)
//   model.reply = 'text'        // what 'reply' answers
import { createServer } from 'node:http';

export async function startStandInModel({ slowMs = 5000 } = {}) {
  const state = {
    script: 'suggestions',
    suggestions: [],
    reply: '',
    // A function (request) => suggestions, used instead of `suggestions` when set.
    suggest: null,
    requests: [],
    slowMs,
    url: '',
    close: null,
  };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      if (req.method !== 'POST' || req.url !== '/v1/chat/completions') {
        res.writeHead(404).end();
        return;
      }
      let parsed = {};
      try {
        parsed = JSON.parse(body);
      } catch {
        res.writeHead(400).end();
        return;
      }
      const record = {
        model: parsed.model,
        authorization: req.headers.authorization ?? null,
        messages: parsed.messages ?? [],
        temperature: parsed.temperature,
      };
      record.prompt = record.messages.map((m) => m.content).join('\n');
      state.requests.push(record);
      const answer = (content) => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({
          id: `chatcmpl-${state.requests.length}`,
          object: 'chat.completion',
          model: parsed.model,
          choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
        }));
      };
      switch (state.script) {
        case 'slow':
          setTimeout(() => answer('[]'), state.slowMs);
          return;
        case '401':
          res.writeHead(401, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ error: { message: 'Incorrect API key provided' } }));
          return;
        case '500':
          res.writeHead(500).end('internal error');
          return;
        case 'malformed':
          answer('Here are my thoughts: the text is lovely, but {not json');
          return;
        case 'reply':
          answer(state.reply);
          return;
        case 'markup':
        case 'suggestions':
        default: {
          const list = state.suggest ? state.suggest(record) : state.suggestions;
          answer(JSON.stringify(list));
        }
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  state.url = `http://127.0.0.1:${server.address().port}/v1`;
  state.close = () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); });
  return state;
}
