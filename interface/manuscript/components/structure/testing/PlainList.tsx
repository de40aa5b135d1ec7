// The plain list the structure benchmark compares the panel with, and a hand on the page's cache.
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { chaptersQuery, partsQuery, sectionsQuery } from "../../../data/structure";
import { assembleTree } from "../../../model/tree";

/** The same rows as the panel, as plain list items: title and count, in tree order. */
export function PlainList({ bookId }: { bookId: string }) {
  const parts = useQuery(partsQuery(bookId));
  const chapters = useQuery(chaptersQuery(bookId));
  const sections = useQuery(sectionsQuery(bookId));
  if (!parts.data || !chapters.data || !sections.data) return <p>Loading...</p>;
  const tree = assembleTree(parts.data, chapters.data, sections.data);
  const chapterRows = tree.parts
    .flatMap((part) => part.chapters)
    .concat(tree.looseChapters)
    .map((chapter) => (
      <li key={chapter.id} data-testid="chapter-row">
        {chapter.title} {chapter.word_count}
        <ul>
          {chapter.sections.map((section) => (
            <li key={section.id} data-testid="section-row" data-section-id={section.id}>
              {section.title} {section.word_count}
            </li>
          ))}
        </ul>
      </li>
    ));
  return (
    <ul>
      {tree.parts.map((part) => (
        <li key={part.id} data-testid="part-row">
          {part.title} {part.word_count}
        </li>
      ))}
      {chapterRows}
    </ul>
  );
}

/** Hands the page's query client to the benchmark's page script. */
export function CacheHandle({ onReady }: { onReady: (client: QueryClient) => void }) {
  const client = useQueryClient();
  useEffect(() => {
    onReady(client);
  }, [client, onReady]);
  return null;
}
