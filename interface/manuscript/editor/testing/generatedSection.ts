const WORDS = [
  "the",
  "lantern",
  "keeper",
  "walked",
  "along",
  "salt",
  "road",
  "while",
  "evening",
  "rain",
  "gathered",
  "over",
  "harbour",
  "and",
  "nobody",
  "spoke",
  "of",
  "what",
  "she",
  "carried",
];

/** A section of about `words` words in paragraphs of 80, with a little formatting in each. */
export function generatedSection(words: number): string {
  const paragraphs: string[] = [];
  for (let made = 0, p = 0; made < words; p++) {
    const count = Math.min(80, words - made);
    const text: string[] = [];
    for (let i = 0; i < count; i++) text.push(WORDS[(made + i * 7 + p) % WORDS.length]!);
    text[3] = `<em>${text[3] ?? ""}</em>`;
    paragraphs.push(`<p>${text.join(" ")}.</p>`);
    made += count;
  }
  return paragraphs.join("");
}
