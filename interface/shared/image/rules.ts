// What the image facility accepts and where it stores what it accepts. Pure functions: the
// upload itself is in upload.ts.

/** The kinds of record a stored picture belongs to: the second folder of its object path. */
export const IMAGE_ENTITY_TYPES = [
  "work",
  "character",
  "location",
  "map",
  "faction",
  "system",
  "series",
  "imprint",
] as const;
export type ImageEntityType = (typeof IMAGE_ENTITY_TYPES)[number];

export const DEFAULT_IMAGE_BUCKET = "planner-images";
export const MAX_IMAGE_BYTES = 5 * 1024 * 1024;

/** The picture types the buckets take; SVG is left out on purpose (it may carry script). */
const EXTENSIONS: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
};

/** The file extension of a stored picture, from its type (a file's own name is never trusted). */
export function extensionFor(mimeType: string): string | null {
  return EXTENSIONS[mimeType.toLowerCase()] ?? null;
}

/** Why a picked file cannot be uploaded, or null when it can. */
export function checkImageFile(file: Pick<Blob, "type" | "size">): string | null {
  if (!extensionFor(file.type)) return "File must be an image";
  if (file.size > MAX_IMAGE_BYTES) return "Image size must be less than 5MB";
  return null;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The fixed entity ids that are not records of their own (the community avatar). */
const NAMED_ENTITY_IDS = new Set(["community-avatar"]);

/**
 * The third folder of an object path: the record's id, a named id, or "temp-{ms}" for a record
 * not created yet. Anything else (a "/", a "..", a typo) is refused rather than stored.
 */
export function entityFolder(entityId: string | null | undefined, now: number): string {
  if (entityId == null || entityId === "") return `temp-${now}`;
  if (UUID.test(entityId)) return entityId.toLowerCase();
  if (NAMED_ENTITY_IDS.has(entityId) || /^temp-\d{1,16}$/.test(entityId)) return entityId;
  throw new Error("Invalid image entity id");
}

/** "{user id}/{entity type}/{entity id or temp-{ms}}/{ms}.{extension}" */
export function imageObjectPath(
  userId: string,
  entityType: string,
  entityId: string | null | undefined,
  mimeType: string,
  now: number,
): string {
  if (!UUID.test(userId)) throw new Error("Not authenticated");
  if (!(IMAGE_ENTITY_TYPES as readonly string[]).includes(entityType)) {
    throw new Error("Invalid image entity type");
  }
  const extension = extensionFor(mimeType);
  if (!extension) throw new Error("File must be an image");
  return `${userId.toLowerCase()}/${entityType}/${entityFolder(entityId, now)}/${now}.${extension}`;
}

/**
 * The object path of `url` when it lies in the public area whose addresses start with
 * `publicPrefix` (the bucket's public address ending in "/"), else null. A path that climbs out
 * (`..`) or is empty is not one.
 */
export function objectPathIn(url: string | null | undefined, publicPrefix: string): string | null {
  if (!url || !publicPrefix.endsWith("/") || !url.startsWith(publicPrefix)) return null;
  let path: string;
  try {
    path = decodeURIComponent(url.slice(publicPrefix.length).split(/[?#]/)[0] ?? "");
  } catch {
    return null;
  }
  if (path === "" || path.split("/").some((part) => part === "" || part === "." || part === "..")) {
    return null;
  }
  return path;
}

/** The message of a refused upload, in the words the program has always used. */
export function storageFailureMessage(
  error: { message?: string; statusCode?: string | number },
  bucket: string,
): string {
  const message = error.message ?? "";
  if (/row-level security|row level security|unauthorized/i.test(message)) {
    return `Storage bucket policies not configured. Please set up policies in Supabase Dashboard > Storage > ${bucket} > Policies.`;
  }
  if (/bucket not found/i.test(message)) {
    return `Storage bucket '${bucket}' not found. Please create it in Supabase Dashboard > Storage. ${message}`.trim();
  }
  return message || "Failed to upload image";
}
