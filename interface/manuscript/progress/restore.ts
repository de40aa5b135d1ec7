// Restoring a version of a section: the version's text, read when it is restored, as HTML, and
// the order that keeps the current text safe (it is stored as a version first; without that,
// nothing is restored). A text that cannot be read back restores nothing and writes nothing.
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { messageOf, ServiceError } from "@/shared/errors";
import { sectionContentToHtml } from "../model/content";
import type { SectionVersion, VersionContent } from "./progressService";
import type { CreateSnapshot } from "./versions";

/** Whether a version's content is of a shape that holds text (`versionHtml` can read it). */
function isKnownContent(content: VersionContent): boolean {
  return (
    typeof content === "string" ||
    (content !== null &&
      typeof content === "object" &&
      !Array.isArray(content) &&
      (typeof content.html === "string" || typeof content.text === "string"))
  );
}

/**
 * A version's text as HTML: a string as it is, an object's `html`, an object's `text` as
 * paragraphs; anything else is empty (and logged).
 */
export function versionHtml(content: VersionContent): string {
  if (!isKnownContent(content)) {
    logger.warn("Unknown content format in version history", { type: typeof content });
    return "";
  }
  return sectionContentToHtml(content, { allowBareString: true });
}

/** The backend's answer for a stored text that fails its own check (a damaged stored value). */
export function isDamagedText(error: unknown): boolean {
  return error instanceof ServiceError && error.code === "XX001";
}

/**
 * What a restore came to: "restored"; "damaged" (its text cannot be read back), "empty" (it
 * holds no text): the history shows either without "Restore"; "failed": nothing changed, for
 * another reason (the failure was shown).
 */
export type RestoreOutcome = "restored" | "damaged" | "empty" | "failed";

const DAMAGED = "This version is damaged and cannot be restored.";

/**
 * Puts a version's text back into the section. Its text is read first (`loadContent`); a text
 * that cannot be read back, of an unknown shape or empty shows an error and changes nothing.
 * Then the current text is stored as a manual version, and only when that worked (or there was
 * no text to keep) is `restore` given the version's HTML.
 */
export async function restoreVersion(
  version: Pick<SectionVersion, "version_type">,
  loadContent: () => Promise<VersionContent>,
  createSnapshot: CreateSnapshot,
  restore: (html: string) => void | Promise<void>,
): Promise<RestoreOutcome> {
  let html = "";
  if (version.version_type !== "sync") {
    let content: VersionContent;
    try {
      content = await loadContent();
    } catch (error) {
      if (isDamagedText(error)) {
        logger.error("Error reading version:", error);
        notify.error("Error", { description: DAMAGED });
        return "damaged";
      }
      logger.error("Error restoring version:", error);
      notify.error("Error", { description: messageOf(error, "Failed to restore version") });
      return "failed";
    }
    if (!isKnownContent(content)) {
      logger.warn("Unknown content format in version history", { type: typeof content });
      notify.error("Error", { description: DAMAGED });
      return "damaged";
    }
    html = sectionContentToHtml(content, { allowBareString: true });
  }
  if (html.trim() === "") {
    notify.error("Error", { description: "This version has no text to restore." });
    return "empty";
  }
  const safety = await createSnapshot("manual");
  if (safety === "failed") {
    // createSnapshot has shown why; the text in the editor is untouched.
    notify.error("Error", {
      description: "Your current content could not be saved as a version, so nothing was restored.",
    });
    return "failed";
  }
  try {
    await restore(html);
  } catch (error) {
    logger.error("Error restoring version:", error);
    notify.error("Error", { description: "Failed to restore version" });
    return "failed";
  }
  notify.success("Version restored", {
    description: "Previous version has been restored successfully.",
  });
  return "restored";
}
