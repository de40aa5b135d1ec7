// Reads a downloaded DOCX the way a word processor starts to: the ZIP package's central
// directory, its parts inflated, the main document parsed for its text. When LibreOffice is
// installed, it also opens the file and converts it to plain text.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateRawSync } from "node:zlib";

/** Every file of a ZIP package by name; throws on anything that is not a well-formed package. */
export function unzip(bytes: Buffer): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end--;
  if (end < 0) throw new Error("not a ZIP package: no end of central directory");
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  for (let i = 0; i < count; i++) {
    if (bytes.readUInt32LE(at) !== 0x02014b50) throw new Error("broken central directory");
    const method = bytes.readUInt16LE(at + 10);
    const compressed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extra = bytes.readUInt16LE(at + 30);
    const comment = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    if (bytes.readUInt32LE(local) !== 0x04034b50) throw new Error(`broken local header of ${name}`);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + compressed);
    files.set(name, method === 0 ? Buffer.from(data) : inflateRawSync(data));
    at += 46 + nameLength + extra + comment;
  }
  return files;
}

/** The text runs of the main document, joined by spaces; throws when the package is not a DOCX. */
export function docxText(bytes: Buffer): string {
  const files = unzip(bytes);
  const types = files.get("[Content_Types].xml")?.toString("utf8") ?? "";
  if (!types.includes("wordprocessingml.document.main+xml")) throw new Error("no main document");
  const rels = files.get("_rels/.rels")?.toString("utf8") ?? "";
  if (!rels.includes("word/document.xml")) throw new Error("the package names no document");
  const xml = files.get("word/document.xml")?.toString("utf8");
  if (!xml?.includes("<w:body>")) throw new Error("no document body");
  return [...xml.matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join(" ");
}

function hasLibreOffice(): boolean {
  return spawnSync("soffice", ["--version"], { stdio: "ignore" }).status === 0;
}

/**
 * The document as LibreOffice reads it (plain text), or null when LibreOffice is not installed.
 * It runs with a profile of its own, so a user's LibreOffice is never touched.
 */
export function libreOfficeText(file: string): string | null {
  if (!hasLibreOffice()) return null;
  const dir = mkdtempSync(join(tmpdir(), "calamo-docx-"));
  try {
    execFileSync(
      "soffice",
      [`-env:UserInstallation=file://${dir}/profile`, "--headless", "--convert-to", "txt:Text", "--outdir", dir, file],
      { stdio: "ignore", timeout: 60_000 },
    );
    const base = file.split("/").pop()!.replace(/\.[^.]*$/, "");
    return readFileSync(join(dir, `${base}.txt`), "utf8");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
