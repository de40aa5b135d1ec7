// Starts calamo-backend on a temporary data folder and a free port, and makes supabase-js
// clients for it. Every test file starts its own server.
import { spawn, execFileSync } from 'node:child_process';
import { createHash, createHmac } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../../..');
export const schemaFile = resolve(here, '../test-schema.json');

export function backendBinary() {
  const candidates = [
    process.env.CALAMO_BIN && join(process.env.CALAMO_BIN, 'calamo-backend'),
    join(root, 'build/release/bin/calamo-backend'),
    join(root, 'build/svc-dev/bin/calamo-backend'),
  ].filter(Boolean);
  const found = candidates.find((p) => existsSync(p));
  if (!found) throw new Error(`calamo-backend not found in ${candidates.join(', ')}`);
  return found;
}

// The engine under test: SQLite in the data folder unless CALAMO_TEST_ENGINE is "postgres";
// then every server gets a database of its own on the PostgreSQL server of
// CALAMO_TEST_POSTGRES_URL (the suite script starts one).
export const engine = process.env.CALAMO_TEST_ENGINE === 'postgres' ? 'postgres' : 'sqlite';

let databases = 0;
// A new empty database on the test PostgreSQL server; returns its URL.
export function createPostgresDatabase() {
  const base = new URL(process.env.CALAMO_TEST_POSTGRES_URL);
  const name = `calamo_${process.pid}_${++databases}_${Math.random().toString(36).slice(2, 8)}`;
  const bin = process.env.CALAMO_TEST_POSTGRES_BIN;
  execFileSync(bin ? join(bin, 'createdb') : 'createdb', [
    '-h', base.hostname, '-p', base.port || '5432', '-U', base.username || 'calamo',
    // Byte order for text, as SQLite sorts.
    '--locale=C', '--encoding=UTF8', '--template=template0', name,
  ]);
  base.pathname = `/${name}`;
  return base.toString();
}

function databaseArgs(dataDir) {
  if (engine !== 'postgres') return [];
  // A restart on the same folder finds the same database.
  const file = join(dataDir, 'test-database-url');
  if (!existsSync(file)) writeFileSync(file, createPostgresDatabase());
  return ['--database', readFileSync(file, 'utf8')];
}

// Options: env (extra environment), args (extra command-line arguments).
// dataDir reuses a folder (for restarts).
export async function startServer({ env = {}, args = [], dataDir: reuse } = {}) {
  const bin = backendBinary();
  const dataDir = reuse ?? mkdtempSync(join(tmpdir(), 'calamo-protocol-'));
  const keys = JSON.parse(execFileSync(bin, ['keys', '--data-dir', dataDir], { encoding: 'utf8' }));
  const child = spawn(
    bin,
    [
      'serve', '--data-dir', dataDir, '--listen', '127.0.0.1:0', '--schema', schemaFile,
      ...databaseArgs(dataDir), ...args,
    ],
    {
      // Sign-ups solve the real proof-of-work challenge, made cheap for tests by its setting.
      env: {
        ...process.env,
        CALAMO_SIGNIN_RATE_LIMIT: '8',
        CALAMO_CAPTCHA_MAX_NUMBER: '2000',
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  let stderr = '';
  let stdout = '';
  child.stderr.on('data', (d) => (stderr += d));
  child.stdout.on('data', (d) => (stdout += d));
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code}: ${stderr}`));
    });
  });
  const jwtSecret = JSON.parse(readFileSync(join(dataDir, 'keys.json'), 'utf8')).jwt_secret;
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  return {
    url,
    dataDir,
    child,
    // Everything the server printed so far (its log).
    log: () => stdout + stderr,
    publishableKey: keys.publishable_key,
    serviceKey: keys.service_role_key,
    jwtSecret,
    anon() {
      return createClient(url, keys.publishable_key, {
        auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      });
    },
    admin() {
      return createClient(url, keys.service_role_key, {
        auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      });
    },
    // A solved human-verification challenge, as the sign-up widget would send it.
    async captchaToken(action = 'signup') {
      return solveChallenge(url, action);
    },
    // Signs up a fresh user and returns { client, user, session, email, password }.
    async user(prefix = 'user') {
      const client = this.anon();
      const email = `${prefix}-${Math.random().toString(36).slice(2, 10)}@example.com`;
      const password = 'correct horse battery';
      const captchaToken = await solveChallenge(url);
      const { data, error } = await client.auth.signUp({ email, password, options: { captchaToken } });
      if (error) throw error;
      return { client, user: data.user, session: data.session, email, password };
    },
    outbox() {
      const dir = join(dataDir, 'outbox');
      if (!existsSync(dir)) return [];
      return readdirSync(dir)
        .sort()
        .map((f) => readFileSync(join(dir, f), 'utf8'));
    },
    async stop({ keepData = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const result = await exited;
      if (!keepData) rmSync(dataDir, { recursive: true, force: true });
      return result;
    },
    exited,
  };
}

// An HS256 token signed with `secret` (or with a forged header), for token tests.
// The data of a supabase-js answer that must have succeeded; otherwise fails the test with the
// answer's message and what was being done.
export function ok({ data, error }, what = 'request') {
  assert.equal(error, null, `${what}: ${error?.message}`);
  return data;
}

export function signJwt(claims, secret, header = { alg: 'HS256', typ: 'JWT' }) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const input = `${b64(header)}.${b64(claims)}`;
  const sig = createHmac('sha256', secret).update(input).digest('base64url');
  return `${input}.${sig}`;
}

// The link of the last e-mail in the outbox that contains `marker`.
export function linkFrom(mail) {
  const m = /(http:\/\/\S+\/auth\/v1\/verify\?\S+)/.exec(mail);
  return m && m[1];
}

// Fetches a proof-of-work challenge from the backend and solves it the way the widget does:
// the number n in 0..maxnumber with SHA-256(salt + n) = challenge. Answers the widget's payload.
export async function solveChallenge(url, action = 'signup') {
  const res = await fetch(`${url}/functions/v1/captcha-challenge`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ action }),
  });
  if (!res.ok) throw new Error(`captcha-challenge answered ${res.status}`);
  const c = await res.json();
  for (let n = 0; n <= c.maxnumber; n++) {
    if (createHash('sha256').update(c.salt + n).digest('hex') === c.challenge) {
      const payload = { algorithm: c.algorithm, challenge: c.challenge, number: n, salt: c.salt,
        signature: c.signature, took: 1 };
      return Buffer.from(JSON.stringify(payload)).toString('base64');
    }
  }
  throw new Error('challenge has no solution');
}
