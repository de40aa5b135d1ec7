// Files the program hands to the user: a download of bytes it holds, the bytes of a Base64 text,
// and the message of a server function's failed answer.

/** Offers the bytes as a download under `name`; the temporary address is released afterwards. */
export function saveFile(file: Blob, name: string): void {
  const url = URL.createObjectURL(file);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    // Released on the next turn, after the browser has taken the download.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

/** The bytes a Base64 text stands for. */
export function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The message of a server function's failed answer (`{"error": ...}`), or "Export failed". */
export async function errorOf(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { error?: unknown };
    if (typeof body.error === "string" && body.error !== "") return body.error;
  } catch {
    // not JSON: the general message below
  }
  return "Export failed";
}
