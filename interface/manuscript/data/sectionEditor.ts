// The backend calls of the section editor: one section's row, its chapter's purpose, the writes
// of text, title and status, and the encouragement messages it shows.
import type { BackendClient } from "@/core/backend";
import { getBackendClient } from "@/core/backend";
import { logger } from "@/core/logging";
import { raise, ServiceError } from "@/shared/errors";
import type { SectionContent } from "../model/types";

export interface SectionRow {
  id: string;
  chapter_id: string;
  title: string;
  content: SectionContent | null;
  word_count: number;
  status: string | null;
  updated_at: string | null;
}

/** The answer of a write that found no row to change (deleted, or no longer shared). */
export const SECTION_GONE = "This section no longer exists or you can no longer edit it.";

const client = (): BackendClient => getBackendClient();

/** The section's row; null when the backend has no such row (PGRST116). */
export async function fetchSection(
  sectionId: string,
  signal?: AbortSignal,
): Promise<SectionRow | null> {
  let query = client()
    .from("sections")
    .select("id, chapter_id, title, content, word_count, status, updated_at")
    .eq("id", sectionId);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query.single();
  if (error && (error.code === "PGRST116" || /No rows/i.test(error.message ?? ""))) return null;
  raise(error, "Failed to fetch section");
  return data as SectionRow;
}

export async function fetchChapterPurpose(
  chapterId: string,
  signal?: AbortSignal,
): Promise<string | null> {
  let query = client().from("chapters").select("purpose").eq("id", chapterId);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query.maybeSingle();
  raise(error, "Failed to fetch chapter");
  const purpose = (data as { purpose?: unknown } | null)?.purpose;
  return typeof purpose === "string" ? purpose : null;
}

/**
 * Writes the section's fields and reads its id back: a write that changed no row (the section
 * was deleted, or the author lost access) is a failure, not a save.
 */
async function updateSection(sectionId: string, fields: Record<string, unknown>): Promise<void> {
  const { data, error } = await client()
    .from("sections")
    .update(fields)
    .eq("id", sectionId)
    .select("id");
  raise(error);
  if (!Array.isArray(data) || data.length === 0)
    throw new ServiceError(SECTION_GONE, { code: "PGRST116" });
}

export function updateSectionContent(
  sectionId: string,
  html: string,
  wordCount: number,
  updatedAt: string,
): Promise<void> {
  return updateSection(sectionId, {
    content: { html },
    word_count: wordCount,
    updated_at: updatedAt,
  });
}

export function updateSectionTitle(sectionId: string, title: string): Promise<void> {
  return updateSection(sectionId, { title });
}

export function updateSectionStatus(sectionId: string, status: string): Promise<void> {
  return updateSection(sectionId, { status });
}

/** Writes the chapter's purpose (trimmed; empty becomes null). */
export async function updateChapterPurpose(chapterId: string, purpose: string): Promise<void> {
  const value = purpose.trim() === "" ? null : purpose.trim();
  const { data, error } = await client()
    .from("chapters")
    .update({ purpose: value })
    .eq("id", chapterId)
    .select("id");
  raise(error);
  if (!Array.isArray(data) || data.length === 0) {
    throw new ServiceError("Failed to save chapter purpose. Please try again.");
  }
}

/** Whether a sign-in session is stored (the purpose dialog asks before it writes). */
export async function hasSession(): Promise<boolean> {
  const { data } = await client().auth.getSession();
  return data.session !== null;
}

export type EncouragementCategory =
  "greeting" | "dashboard_encouragement" | "empty_state" | "strip" | "toast" | "prompt";

/** The texts of the active messages of a category; none when the read fails. */
export async function fetchEncouragementMessages(
  category: EncouragementCategory,
  signal?: AbortSignal,
): Promise<string[]> {
  let query = client()
    .from("encouragement_messages")
    .select("message")
    .eq("category", category)
    .eq("is_active", true);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query;
  if (error) {
    logger.warn("Failed to load encouragement messages", { error });
    return [];
  }
  return (data as { message: unknown }[])
    .map((row) => row.message)
    .filter((message): message is string => typeof message === "string" && message.trim() !== "");
}

/** One of the texts, chosen uniformly at random; null without any. */
export function pickMessage(
  messages: readonly string[],
  random: () => number = Math.random,
): string | null {
  if (messages.length === 0) return null;
  return messages[Math.min(messages.length - 1, Math.floor(random() * messages.length))] ?? null;
}

/** The section's stored text as the resend of a draft compares it; null when the row is gone. */
export async function fetchStoredContent(
  sectionId: string,
): Promise<SectionContent | null | undefined> {
  const row = await fetchSection(sectionId);
  return row ? row.content : undefined;
}
