// The point where the save module makes a version of section text: before recovered words
// replace the stored text of a section, the stored text becomes a version, so that nothing is
// lost whichever of the two the author wanted. (The automatic versions of an open section, and
// the one made when the author leaves it, come from useAutomaticVersions.)
import { countWords } from "../model/countWords";
import { createSnapshotOf } from "../progress/versions";

export async function keepStoredTextAsVersion(
  sectionId: string,
  storedHtml: string,
): Promise<void> {
  await createSnapshotOf(sectionId, "auto", storedHtml, countWords(storedHtml), { current: null });
}
