// The signed-in user's profile (table `profiles`, with the `metadata` object flattened), its
// update with the avatar rules, and the admin status.

import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { getBackendClient } from "@/core/backend";
import { notifyError, toast } from "@/core/notices";
import { ServiceError, messageOf, raise } from "@/shared/errors";
import { userKey, useSignedInUser } from "./user";

export interface Profile {
  id: string;
  email: string;
  full_name: string | null;
  pen_name: string | null;
  avatar_url: string | null;
  timezone: string | null;
  bio: string | null;
  created_at: string;
  updated_at: string;
  handle: string | null;
  community_tags: string[];
  community_avatar_url: string | null;
  metadata: Record<string, unknown>;
}

export type ProfileChanges = Partial<
  Omit<Profile, "id" | "created_at" | "updated_at" | "metadata">
> & { metadata?: Record<string, unknown> };

export const profileKeys = {
  profile: (userId: string) => [...userKey(userId), "profile"] as const,
};

/** The name the program calls the author by: pen name, else full name, else `fallback`. */
export function displayName(
  profile: Pick<Profile, "pen_name" | "full_name"> | null | undefined,
  fallback = "",
): string {
  return profile?.pen_name || profile?.full_name || fallback;
}

export const AVATAR_BUCKET = "avatars";
export const AVATAR_MAX_BYTES = 5 * 1024 * 1024;

interface ProfileRow {
  id: string;
  email: string | null;
  full_name: string | null;
  pen_name: string | null;
  metadata: Record<string, unknown> | null;
  created_at: string;
  updated_at: string;
}

const text = (value: unknown): string | null =>
  typeof value === "string" && value !== "" ? value : null;

export function flattenProfile(row: ProfileRow): Profile {
  const metadata = row.metadata && typeof row.metadata === "object" ? row.metadata : {};
  const tags = metadata.community_tags;
  return {
    id: row.id,
    email: row.email ?? "",
    full_name: row.full_name ?? null,
    pen_name: row.pen_name ?? null,
    avatar_url: text(metadata.avatar_url),
    timezone: text(metadata.timezone),
    bio: text(metadata.bio),
    created_at: row.created_at,
    updated_at: row.updated_at,
    handle: text(metadata.handle),
    community_tags: Array.isArray(tags)
      ? tags.filter((t): t is string => typeof t === "string")
      : [],
    community_avatar_url: text(metadata.community_avatar_url),
    metadata,
  };
}

export async function fetchProfile(userId: string, signal?: AbortSignal): Promise<Profile | null> {
  let request = getBackendClient()
    .from("profiles")
    .select("id, email, full_name, pen_name, metadata, created_at, updated_at")
    .eq("id", userId);
  if (signal) request = request.abortSignal(signal);
  const { data, error } = await request.maybeSingle<ProfileRow>();
  raise(error, "Failed to fetch profile");
  return data ? flattenProfile(data) : null;
}

/** The signed-in user's profile; disabled while nobody is signed in. */
export const profileQuery = (userId: string | null) =>
  queryOptions({
    queryKey: profileKeys.profile(userId ?? ""),
    queryFn: ({ signal }) => fetchProfile(userId ?? "", signal),
    enabled: userId !== null,
  });

export function useProfile() {
  const user = useSignedInUser();
  const query = useQuery(profileQuery(user?.id ?? null));
  return {
    profile: query.data ?? null,
    loading: query.isPending && user != null,
    error: query.error ? messageOf(query.error, "Failed to fetch profile") : null,
    refetch: query.refetch,
  };
}

/** The object path of an address inside the public avatars bucket, or null. */
export function avatarObjectPath(url: string | null | undefined): string | null {
  if (!url) return null;
  const marker = `/${AVATAR_BUCKET}/`;
  const at = url.indexOf(marker);
  if (at < 0) return null;
  const path = decodeURIComponent(url.slice(at + marker.length).split(/[?#]/)[0] ?? "");
  return path === "" ? null : path;
}

/** A picked avatar as a file: only images, at most 5 MiB. */
export function checkAvatarFile(file: Blob): string | null {
  if (!file.type.startsWith("image/")) return "File must be an image";
  if (file.size > AVATAR_MAX_BYTES) return "Image size must be less than 5MB";
  return null;
}

function storageMessage(error: { message?: string; statusCode?: string }): string {
  const message = error.message ?? "";
  if (/row-level security|row level security|unauthorized/i.test(message)) {
    return "Storage bucket policies not configured. Please set up policies in Supabase Dashboard > Storage > avatars > Policies.";
  }
  if (/bucket not found/i.test(message)) {
    return "Avatars storage bucket not found. Please create it in Supabase Dashboard > Storage.";
  }
  return message || "Failed to upload avatar";
}

async function removeAvatarObject(url: string | null | undefined): Promise<void> {
  const path = avatarObjectPath(url);
  if (!path) return;
  try {
    await (await getBackendClient().storage()).from(AVATAR_BUCKET).remove([path]);
  } catch {
    // the old picture stays behind; the profile change still goes on
  }
}

/**
 * Uploads a data or blob address as the new avatar and answers its public address. The old
 * picture is removed only once the new one is stored, so a failed upload leaves it in place.
 */
async function uploadAvatar(
  userId: string,
  address: string,
  oldUrl: string | null,
): Promise<string> {
  const now = Date.now();
  const blob = await (await fetch(address)).blob();
  const file = new File([blob], `avatar-${userId}-${now}.jpg`, {
    type: blob.type || "image/jpeg",
  });
  const refused = checkAvatarFile(file);
  if (refused) throw new Error(refused);
  const storage = (await getBackendClient().storage()).from(AVATAR_BUCKET);
  const path = `${userId}/${now}.jpg`;
  const { error } = await storage.upload(path, file, { cacheControl: "3600", upsert: false });
  if (error) throw new Error(storageMessage(error as { message?: string }));
  await removeAvatarObject(oldUrl);
  return storage.getPublicUrl(path).data.publicUrl;
}

const METADATA_FIELDS = [
  "timezone",
  "bio",
  "handle",
  "community_tags",
  "community_avatar_url",
] as const;

export async function updateProfileRow(userId: string, changes: ProfileChanges): Promise<void> {
  const client = getBackendClient();
  const current = await client.from("profiles").select("metadata").eq("id", userId).maybeSingle();
  raise(current.error);
  const metadata: Record<string, unknown> = { ...(current.data?.metadata ?? {}) };

  if ("avatar_url" in changes) {
    const given = changes.avatar_url ?? null;
    const oldUrl = text(metadata.avatar_url);
    if (given && /^(data|blob):/.test(given)) {
      try {
        metadata.avatar_url = await uploadAvatar(userId, given, oldUrl);
      } catch (error) {
        // The picked picture exists only in this page (a blob address) or is the very file that
        // was refused: storing it would leave a broken or oversized avatar. The old one stays.
        toast({
          title: "Avatar Upload Error",
          description: messageOf(error, "Failed to upload avatar"),
          variant: "destructive",
        });
      }
    } else if (given) {
      metadata.avatar_url = given;
    } else {
      await removeAvatarObject(oldUrl);
      metadata.avatar_url = null;
    }
  }
  for (const field of METADATA_FIELDS) {
    if (field in changes) metadata[field] = changes[field];
  }
  for (const field of ["notification_settings", "writing_preferences"] as const) {
    if (changes.metadata && field in changes.metadata) metadata[field] = changes.metadata[field];
  }

  const row: Record<string, unknown> = { metadata, updated_at: new Date().toISOString() };
  for (const field of ["email", "full_name", "pen_name"] as const) {
    if (field in changes) row[field] = changes[field];
  }
  const { error } = await client.from("profiles").update(row).eq("id", userId);
  // Handles are unique across authors; the only unique value a profile update can clash on.
  if (error?.code === "23505" && "handle" in changes) {
    throw new ServiceError("This handle is already taken.", { code: error.code, cause: error });
  }
  raise(error, "Failed to update profile");
}

export function useUpdateProfile() {
  const queryClient = useQueryClient();
  const user = useSignedInUser();
  const mutation = useMutation({
    mutationFn: (changes: ProfileChanges) => {
      if (!user) throw new Error("Not authenticated");
      return updateProfileRow(user.id, changes);
    },
    retry: 0,
    onSuccess: async () => {
      if (user) await queryClient.invalidateQueries({ queryKey: profileKeys.profile(user.id) });
      toast({
        title: "Profile updated",
        description: "Your profile has been updated successfully.",
      });
    },
    onError: (error) => notifyError(error, "Failed to update profile"),
  });
  return {
    updateProfile: mutation.mutateAsync,
    loading: mutation.isPending,
    error: mutation.error ? messageOf(mutation.error, "Failed to update profile") : null,
  };
}
