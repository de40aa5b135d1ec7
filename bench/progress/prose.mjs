// Prose-like text for the version benchmark: sentences of words drawn with Zipf frequencies from
// a fixed 4,000-word vocabulary of made-up words, split into paragraphs. It compresses about as
// an author's prose does (zstd: about 0.45 of its size; English prose about 0.38), where a
// repeated word pattern would compress to almost nothing and flatter any compressed storage.
// Everything is seeded: the same run writes the same text.

export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SYLLABLES =
  'a an ar be ca de di el en er es fa ga ha he in is ka la le li lo ma me mi mo na ne no o on or pa pe ra re ri ro sa se si so ta te ti to tu u un ur va ve wa we wi ya'.split(' ');
const COMMON =
  'the and of to a in was he she it that her his had with as for on at but not they from by all were said one there be'.split(' ');

const VOCABULARY = (() => {
  const rand = rng(7);
  const words = [...COMMON];
  const seen = new Set(words);
  while (words.length < 4000) {
    const n = 1 + Math.floor(rand() * 3.2);
    let w = '';
    for (let i = 0; i < n; i++) w += SYLLABLES[Math.floor(rand() * SYLLABLES.length)];
    if (!seen.has(w)) {
      seen.add(w);
      words.push(w);
    }
  }
  return words;
})();

const CUMULATIVE = (() => {
  const out = [];
  let sum = 0;
  for (let r = 0; r < VOCABULARY.length; r++) out.push((sum += 1 / Math.pow(r + 1, 1.05)));
  return out;
})();

function word(rand) {
  const x = rand() * CUMULATIVE[CUMULATIVE.length - 1];
  let lo = 0;
  let hi = CUMULATIVE.length - 1;
  while (lo < hi) {
    const m = (lo + hi) >> 1;
    if (CUMULATIVE[m] < x) lo = m + 1;
    else hi = m;
  }
  return VOCABULARY[lo];
}

// A section's text of at least `words` words: [{ w: the word with its punctuation, p: a
// paragraph ends after it }].
export function draft(seed, words) {
  const rand = rng(seed);
  const out = [];
  while (out.length < words) {
    const length = 6 + Math.floor(rand() * 18);
    for (let i = 0; i < length; i++) {
      let w = word(rand);
      if (i === 0) w = w[0].toUpperCase() + w.slice(1);
      if (i === length - 1) {
        const e = rand();
        w += e < 0.85 ? '.' : e < 0.93 ? '?' : '!';
      } else if (rand() < 0.08) {
        w += ',';
      }
      out.push({ w, p: false });
    }
    if (rand() < 0.2) out[out.length - 1].p = true;
  }
  return out;
}

// Replaces `changes` words of the text in place (a revision), keeping their punctuation.
export function revise(tokens, seed, changes) {
  const rand = rng(seed);
  for (let i = 0; i < changes; i++) {
    const at = Math.floor(rand() * tokens.length);
    const mark = tokens[at].w.match(/[.,?!]$/);
    tokens[at] = { w: word(rand) + (mark ? mark[0] : ''), p: tokens[at].p };
  }
}

// The first `words` words as the editor's HTML.
export function prose(tokens, words) {
  const paragraphs = [];
  let current = [];
  for (let i = 0; i < words && i < tokens.length; i++) {
    current.push(tokens[i].w);
    if (tokens[i].p) {
      paragraphs.push(`<p>${current.join(' ')}</p>`);
      current = [];
    }
  }
  if (current.length) paragraphs.push(`<p>${current.join(' ')}</p>`);
  return paragraphs.join('');
}
