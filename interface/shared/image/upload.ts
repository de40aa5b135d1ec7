// Storing a picked picture in a bucket and removing one again. The backend client is handed in
// (see context.ts), because nothing under shared/ reaches the core.

import type { StorageClient } from "@supabase/storage-js";
import type { BackendClient } from "@/shared/data/backendClient";
import { compressImage, cropAndScaleImage, type CropArea } from "./processing";
import {
  DEFAULT_IMAGE_BUCKET,
  checkImageFile,
  imageObjectPath,
  objectPathIn,
  storageFailureMessage,
  type ImageEntityType,
} from "./rules";

export interface UploadImageOptions {
  entityType: ImageEntityType;
  /** The record's id, "community-avatar", or none for a record not created yet. */
  entityId?: string | null;
  maxWidth?: number;
  maxHeight?: number;
  quality?: number;
  maxSizeMB?: number;
  bucketName?: string;
}

export interface UploadedImage {
  /** The public address. */
  url: string;
  /** The object path inside the bucket. */
  path: string;
}

/** The public area of a bucket: every public address of its objects starts with it. */
export async function publicAreaOf(client: BackendClient, bucket: string): Promise<string> {
  return publicAreaIn(await client.storage(), bucket);
}

function publicAreaIn(storage: StorageClient, bucket: string): string {
  const sample = storage.from(bucket).getPublicUrl("x").data.publicUrl;
  return sample.slice(0, -1);
}

/** The signed-in user, once the file and its path have been checked (before any work). */
async function checkedUser(
  client: BackendClient,
  file: File,
  options: UploadImageOptions,
): Promise<string> {
  const { data } = await client.auth.getSession();
  const userId = data.session?.user.id;
  if (!userId) throw new Error("Not authenticated");
  const refused = checkImageFile(file);
  if (refused) throw new Error(refused);
  // The path is checked before any work, so a bad entity id costs no compression.
  imageObjectPath(userId, options.entityType, options.entityId, file.type, Date.now());
  return userId;
}

/** Stores a prepared picture under a new path, never over an existing object. */
async function store(
  client: BackendClient,
  userId: string,
  prepared: File,
  options: UploadImageOptions,
  onProgress: (percent: number) => void,
): Promise<UploadedImage> {
  const bucket = options.bucketName ?? DEFAULT_IMAGE_BUCKET;
  const path = imageObjectPath(
    userId,
    options.entityType,
    options.entityId,
    prepared.type,
    Date.now(),
  );
  const storage = (await client.storage()).from(bucket);
  const { error } = await storage.upload(path, prepared, {
    cacheControl: "3600",
    upsert: false,
    contentType: prepared.type,
  });
  if (error) throw new Error(storageFailureMessage(error, bucket));
  onProgress(90);
  const url = storage.getPublicUrl(path).data.publicUrl;
  onProgress(100);
  return { url, path };
}

/**
 * Checks, compresses and uploads a picture (never over an existing object), telling its
 * progress (10 checked, 30 compressed, 90 stored, 100 done).
 */
export async function uploadImageTo(
  client: BackendClient,
  file: File,
  options: UploadImageOptions,
  onProgress: (percent: number) => void = () => {},
): Promise<UploadedImage> {
  const userId = await checkedUser(client, file, options);
  onProgress(10);
  const compressed = await compressImage(file, options);
  onProgress(30);
  return store(client, userId, compressed, options, onProgress);
}

/**
 * The chosen rectangle of a picture, uploaded as above. The rectangle is drawn at its stored size
 * and quality in one pass, and compressed further only when that is still over `maxSizeMB`; the
 * 5 MB limit applies to the chosen file, never to an intermediate copy.
 */
export async function uploadCroppedImageTo(
  client: BackendClient,
  file: File,
  area: CropArea,
  options: UploadImageOptions,
  onProgress: (percent: number) => void = () => {},
): Promise<UploadedImage> {
  const userId = await checkedUser(client, file, options);
  onProgress(10);
  const scaled = await cropAndScaleImage(file, area, options);
  const maxBytes = (options.maxSizeMB ?? 1) * 1024 * 1024;
  const fitted = scaled.size > maxBytes ? await compressImage(scaled, options) : scaled;
  onProgress(30);
  return store(client, userId, fitted, options, onProgress);
}

/**
 * Removes the object at `url` when it lies in `bucket`'s public area (an address from elsewhere
 * is not ours to remove). A failure is only logged: the picture it leaves behind harms nobody.
 */
export async function deleteImageFrom(
  client: BackendClient,
  url: string | null | undefined,
  bucket: string = DEFAULT_IMAGE_BUCKET,
): Promise<void> {
  if (!url) return;
  try {
    const storage = await client.storage();
    const path = objectPathIn(url, publicAreaIn(storage, bucket));
    if (!path) return;
    const { error } = await storage.from(bucket).remove([path]);
    if (error) console.warn("[ImageUpload] Failed to delete image:", error.message);
  } catch (error) {
    console.warn("[ImageUpload] Failed to delete image:", error);
  }
}
