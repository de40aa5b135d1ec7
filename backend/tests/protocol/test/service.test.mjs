// The program itself: keys, the data folder, serving the interface, and a clean stop.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { backendBinary, startServer } from './server.mjs';

let server, site;
before(async () => {
  site = mkdtempSync(join(tmpdir(), 'calamo-site-'));
  writeFileSync(join(site, 'index.html'), '<!doctype html><title>index</title>');
  writeFileSync(join(site, 'about.html'), '<!doctype html><title>about</title>');
  mkdirSync(join(site, 'docs'));
  writeFileSync(join(site, 'docs/index.html'), '<!doctype html><title>docs</title>');
  mkdirSync(join(site, 'assets'));
  writeFileSync(join(site, 'assets/app.js'), 'console.log(1)');
  server = await startServer({ args: ['--interface-dir', site] });
});
after(async () => {
  await server?.stop();
  rmSync(site, { recursive: true, force: true });
});

test('keys: the publishable key has 46 characters; secrets are owner-only', () => {
  assert.equal(server.publishableKey.length, 46);
  assert.notEqual(server.serviceKey, server.publishableKey);
  assert.equal(statSync(join(server.dataDir, 'keys.json')).mode & 0o777, 0o600);
  assert.equal(statSync(server.dataDir).mode & 0o777, 0o700);
  const again = JSON.parse(
    execFileSync(backendBinary(), ['keys', '--data-dir', server.dataDir], { encoding: 'utf8' }),
  );
  assert.equal(again.publishable_key, server.publishableKey, 'keys are created once');
});

test('the interface is served with the path fallback and content types', async () => {
  const cases = [
    ['/', 'index', 'text/html'],
    ['/about', 'about', 'text/html'],
    ['/docs', 'docs', 'text/html'],
    ['/app/books/123', 'index', 'text/html'],
    ['/assets/app.js', 'console.log(1)', 'text/javascript'],
  ];
  for (const [path, marker, type] of cases) {
    const res = await fetch(`${server.url}${path}`);
    assert.equal(res.status, 200, path);
    assert.ok(res.headers.get('content-type').startsWith(type), path);
    assert.ok((await res.text()).includes(marker), path);
  }
  for (const trick of ['/..%2Fkeys.json', '/assets/..%2F..%2Fkeys.json', '/%2e%2e/%2e%2e/etc/passwd']) {
    const res = await fetch(`${server.url}${trick}`);
    const text = await res.text();
    assert.ok(!text.includes(server.serviceKey), trick);
    assert.ok(!text.includes('root:'), trick);
  }
  const config = await fetch(`${server.url}/calamo-config.json`).then((r) => r.json());
  assert.deepEqual(config, { url: server.url, publishableKey: server.publishableKey });
});

test('SIGTERM stops the server cleanly and checkpoints the database', async () => {
  const other = await startServer();
  const { email, password } = await other.user('before-stop');
  const { code } = await other.stop({ keepData: true });
  assert.equal(code, 0);
  const wal = join(other.dataDir, 'calamo.sqlite3-wal');
  assert.ok(!existsSync(wal) || statSync(wal).size === 0, 'the write-ahead log is folded in');
  // What was committed is there after a restart on the same folder.
  const again = await startServer({ dataDir: other.dataDir });
  const signin = await again.anon().auth.signInWithPassword({ email, password });
  assert.equal(signin.error, null);
  await again.stop();
});

test('--help describes both commands', () => {
  const help = execFileSync(backendBinary(), ['--help'], { encoding: 'utf8' });
  assert.match(help, /calamo-backend serve/);
  assert.match(help, /calamo-backend keys/);
});
