// Restoring a version of a section: the version's text as HTML, and the order that keeps the
// current text safe (it is stored as a version first; without that, nothing is restored).
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { sectionContentToHtml } from "../model/content";
import type { SectionVersion } from "./progressService";
import type { CreateSnapshot } from "./versions";

/**
 * A version's text as HTML: a string as it is, an object's `html`, an object's `text` as
 * paragraphs; anything else is empty (and logged).
 */
export function versionHtml(content: SectionVersion["content"]): string {
  const known =
    typeof content === "string" ||
    (content !== null &&
      typeof content === "object" &&
      !Array.isArray(content) &&
      (typeof content.html === "string" || typeof content.text === "string"));
  if (!known) {
    logger.warn("Unknown content format in version history", { type: typeof content });
    return "";
  }
  return sectionContentToHtml(content, { allowBareString: true });
}

/** Whether a version holds text that can be restored (planner-sync notes hold none). */
export function isRestorable(version: Pick<SectionVersion, "content" | "version_type">): boolean {
  if (version.version_type === "sync") return false;
  const html = typeof version.content === "string" ? version.content : null;
  if (html !== null) return html.trim() !== "";
  return (
    version.content !== null &&
    typeof version.content === "object" &&
    ((typeof version.content.html === "string" && version.content.html.trim() !== "") ||
      (typeof version.content.text === "string" && version.content.text.trim() !== ""))
  );
}

/**
 * Puts a version's text back into the section: first the current text is stored as a manual
 * version, and only when that worked (or there was no text to keep) is `restore` given the
 * version's HTML. A version without text, or a failed safety version, shows an error and changes
 * nothing. Answers whether the text was restored.
 */
export async function restoreVersion(
  version: Pick<SectionVersion, "content" | "version_type">,
  createSnapshot: CreateSnapshot,
  restore: (html: string) => void | Promise<void>,
): Promise<boolean> {
  const html = version.version_type === "sync" ? "" : versionHtml(version.content);
  if (html.trim() === "") {
    notify.error("Error", { description: "This version has no text to restore." });
    return false;
  }
  const safety = await createSnapshot("manual");
  if (safety === "failed") {
    // createSnapshot has shown why; the text in the editor is untouched.
    notify.error("Error", {
      description: "Your current content could not be saved as a version, so nothing was restored.",
    });
    return false;
  }
  try {
    await restore(html);
  } catch (error) {
    logger.error("Error restoring version:", error);
    notify.error("Error", { description: "Failed to restore version" });
    return false;
  }
  notify.success("Version restored", {
    description: "Previous version has been restored successfully.",
  });
  return true;
}
