// The points where the save module makes versions of section text. Section versions come with
// their own module (createSnapshot); each call below is the one place it plugs in.

/**
 * Before recovered words replace the stored text of a section, the stored text becomes a
 * version, so that nothing is lost whichever of the two the author wanted.
 */
export async function keepStoredTextAsVersion(
  _sectionId: string,
  _storedHtml: string,
): Promise<void> {
  // createSnapshot(sectionId, storedHtml, "auto") goes here.
}

/** The automatic version made when the author leaves a section with text in it. */
export async function versionOnLeave(_sectionId: string, _html: string): Promise<void> {
  // createSnapshot(sectionId, html, "auto") goes here.
}
