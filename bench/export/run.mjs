// The manuscript export of a 121,000-word novel (gen.py: 100 chapters of three scenes each)
// against the converters an author would otherwise use, timed in one run and interleaved:
//   DOCX: export-manuscript over HTTP (the file received and written) vs `pandoc -f html -t docx`
//   PDF:  export-manuscript over HTTP (JSON received, Base64 decoded, written) vs WeasyPrint with
//         book.css (6 x 9 in) and vs LibreOffice headless converting the exported DOCX to PDF
// Our PDF is set in EB Garamond, which fits more words on a page than book.css's DejaVu Serif at
// 10.5 pt: so that both lay out about as many pages (the same work), the export is asked for
// 14 pt type (--pdf-font-size); the default 11 pt is timed beside it.
// Each figure is the median of --rounds runs (at least 7); the order of the jobs rotates each
// round. Afterwards every output is counted back against the generator's manifest (wc.py) and
// checked for lost words (words.py).
//
//   bench/export/run.sh [--rounds 7]   (installs the baseline tools, then runs this)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ok, startServer } from '../../backend/tests/protocol/test/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const rounds = Math.max(7, Number(arg('--rounds', 7)) || 7);
const pdfFontSize = Number(arg('--pdf-font-size', 14));
const work = mkdtempSync(join(tmpdir(), 'calamo-bench-export-'));

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 28, ...options });
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed (${result.status}): ${result.stderr}`);
  }
  return result.stdout;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

// The book, as the generator writes it.
run('python3', [join(here, '../book/gen.py'), '--chapters', '100', '--words', '120000', '--out', join(work, 'book')]);
const manifest = JSON.parse(readFileSync(join(work, 'book.json'), 'utf8'));
const html = readFileSync(join(work, 'book.html'), 'utf8');
const body = html.slice(html.indexOf('<body>') + 6, html.lastIndexOf('</body>'));

// Chapters at each <h1> (its text is the chapter's title), scenes at each <hr />: one section
// each, the chapter's <h2> title and <h3> letters staying in the scene's HTML as the editor keeps
// headings.
const chapters = body.split('<h1>').slice(1).map((chunk) => {
  const end = chunk.indexOf('</h1>');
  return {
    title: chunk.slice(0, end),
    scenes: chunk.slice(end + 5).split('<hr />').map((scene) => scene.trim()),
  };
});
const sceneWords = (text) => text.replace(/<[^>]+>/g, ' ').split(/\s+/).filter(Boolean).length;

const server = await startServer();
try {
  const author = await server.user('bench');
  const db = author.client;
  const [book] = ok(await db.from('books').insert({
    title: 'The Harbour Ledger', author: 'Bench Author', user_id: author.user.id,
  }).select('id'), 'book');
  const chapterRows = ok(await db.from('chapters').insert(chapters.map((c, i) => ({
    book_id: book.id, title: c.title, order_index: i,
  }))).select('id, order_index'), 'chapters');
  chapterRows.sort((a, b) => a.order_index - b.order_index);
  for (let i = 0; i < chapters.length; i += 10) {
    const rows = [];
    for (let c = i; c < Math.min(i + 10, chapters.length); c++) {
      chapters[c].scenes.forEach((scene, s) => rows.push({
        chapter_id: chapterRows[c].id, title: `Scene ${s + 1}`, order_index: s,
        content: { html: scene }, word_count: sceneWords(scene),
      }));
    }
    ok(await db.from('sections').insert(rows), 'sections');
  }
  const sections = chapters.reduce((n, c) => n + c.scenes.length, 0);
  console.log(`book: ${chapters.length} chapters, ${sections} sections, ${manifest.words} words ` +
    `(${(Buffer.byteLength(html) / 1e6).toFixed(2)} MB of HTML), loaded through supabase-js`);

  const exportBook = (format, fontSize) => fetch(`${server.url}/functions/v1/export-manuscript`, {
    method: 'POST',
    headers: {
      Authorization: `Bearer ${author.session.access_token}`,
      apikey: server.publishableKey,
      'Content-Type': 'application/json',
    },
    body: JSON.stringify({ bookId: book.id, format, fontSize }),
  });
  const out = (name) => join(work, name);
  const lo = `file://${out('libreoffice-profile')}`;
  const savePdf = async (fontSize, name) => {
    const r = await exportBook('pdf', fontSize);
    if (!r.ok) throw new Error(`pdf export answered ${r.status}: ${await r.text()}`);
    const answer = await r.json();
    writeFileSync(out(name), Buffer.from(answer.content, 'base64'));
  };
  const jobs = {
    async calamoDocx() {
      const r = await exportBook('docx');
      if (!r.ok) throw new Error(`docx export answered ${r.status}: ${await r.text()}`);
      writeFileSync(out('calamo.docx'), Buffer.from(await r.arrayBuffer()));
    },
    async calamoPdf() {
      await savePdf(pdfFontSize, 'calamo.pdf');
    },
    async calamoPdfDefault() {
      await savePdf(undefined, 'calamo-11pt.pdf');
    },
    pandoc() {
      run('pandoc', ['-f', 'html', '-t', 'docx', '-o', out('pandoc.docx'), out('book.html')]);
    },
    weasyprint() {
      run('weasyprint', ['-q', '-s', join(here, 'book.css'), out('book.html'), out('weasyprint.pdf')]);
    },
    libreoffice() {
      // The author's DOCX, as exported, made into a PDF by LibreOffice.
      run('soffice', [`-env:UserInstallation=${lo}`, '--headless', '--convert-to', 'pdf',
        '--outdir', out('libreoffice'), out('calamo.docx')]);
    },
  };
  // Warm-up: the server's first export loads fonts and patterns, LibreOffice makes its profile.
  await jobs.calamoDocx();
  await jobs.calamoPdf();
  await jobs.calamoPdfDefault();
  jobs.libreoffice();

  const names = Object.keys(jobs);
  const times = Object.fromEntries(names.map((n) => [n, []]));
  for (let round = 0; round < rounds; round++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(round + k) % names.length];
      const start = process.hrtime.bigint();
      await jobs[name]();
      times[name].push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    process.stderr.write(`round ${round + 1}/${rounds}\n`);
  }
  const m = Object.fromEntries(names.map((n) => [n, median(times[n])]));

  const checked = run('python3', [join(here, 'words.py'), out('book.txt'), out('calamo.docx'),
    out('pandoc.docx'), out('calamo.pdf'), out('weasyprint.pdf'), out('libreoffice/calamo.pdf'),
    out('calamo-11pt.pdf')])
    .trim().split('\n').map((line) => JSON.parse(line));
  const [cDocx, pDocx, cPdf, wPdf, lPdf, dPdf] = checked;

  const verdict = (ratio, goal) => `${ratio.toFixed(1)}x faster (goal ${goal}x: ${ratio >= goal ? 'met' : 'NOT met'})`;
  console.log(`medians of ${rounds} interleaved runs each:`);
  console.log(`DOCX  export-manuscript ${seconds(m.calamoDocx)}  vs pandoc -f html -t docx ${seconds(m.pandoc)}: ` +
    verdict(m.pandoc / m.calamoDocx, 15));
  console.log(`PDF   export-manuscript ${seconds(m.calamoPdf)}  vs WeasyPrint + book.css ${seconds(m.weasyprint)}: ` +
    verdict(m.weasyprint / m.calamoPdf, 5));
  const pageGap = (cPdf.pages - wPdf.pages) / wPdf.pages;
  console.log(`      pages: ours ${cPdf.pages} (${pdfFontSize} pt), WeasyPrint ${wPdf.pages} (${(pageGap * 100).toFixed(1)} %; ` +
    `within 10 %: ${Math.abs(pageGap) <= 0.1 ? 'yes' : 'NO'}); at the default 11 pt ours is ` +
    `${dPdf.pages} pages in ${seconds(m.calamoPdfDefault)} (${(m.weasyprint / m.calamoPdfDefault).toFixed(1)}x)`);
  console.log(`PDF   export-manuscript ${seconds(m.calamoPdf)}  vs LibreOffice DOCX->PDF ${seconds(m.libreoffice)} ` +
    `(${lPdf.pages} pages from the exported DOCX): ` + verdict(m.libreoffice / m.calamoPdf, 3));
  console.log(`words (manifest: ${manifest.words}; counted by wc.py; "lost" = manifest words the output lacks):`);
  const scenes = 3 * manifest.hr;
  for (const [label, c, note] of [
    ['export-manuscript DOCX', cDocx, `adds the title page and ${scenes} tokens of "* * *" scene breaks`],
    ['pandoc DOCX', pDocx, ''],
    ['export-manuscript PDF', cPdf, 'adds title page, contents and running heads; hyphenated words count twice in wc.py'],
    ['export-manuscript 11 pt', dPdf, ''],
    ['WeasyPrint PDF', wPdf, ''],
    ['LibreOffice PDF', lPdf, 'from the exported DOCX'],
  ]) {
    console.log(`  ${label.padEnd(23)} ${String(c.count).padStart(7)} counted, ${c.missing} lost${note ? ` (${note})` : ''}`);
  }
  const lost = checked.filter((c) => c.missing > 0);
  if (lost.length) {
    console.log(`LOST WORDS in: ${lost.map((c) => c.file).join(', ')}`);
    process.exitCode = 1;
  }
} finally {
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
