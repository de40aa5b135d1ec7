import type { BackendClient } from "@/core/backend";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, ok } from "@/shared/testing/fakeBackend";
import { AVATAR_MAX_BYTES, avatarObjectPath, updateProfileRow } from "./profile";

const USER = "7d3f0c52-5a41-4b8e-9c1e-2f6a8b9d0e11";
const BASE = "http://127.0.0.1:54321/storage/v1/object/public/avatars/";
const OLD_AVATAR = `${BASE}${USER}/1700000000000.jpg`;

const backend = vi.hoisted(() => ({
  client: null as BackendClient | null,
  metadata: {} as Record<string, unknown>,
  removed: [] as string[][],
  uploads: [] as { path: string; type: string; options: unknown }[],
  uploadError: null as null | { message: string },
  calls: [] as string[],
}));
const notices = vi.hoisted(() => ({ toast: vi.fn() }));
let fake: ReturnType<typeof fakeBackend>;

vi.mock("@/core/backend", () => ({ getBackendClient: () => backend.client }));
const storage = async () => ({
  from: () => ({
    upload: async (path: string, file: File, options: unknown) => {
      backend.calls.push("upload");
      backend.uploads.push({ path, type: file.type, options });
      return { error: backend.uploadError };
    },
    remove: async (paths: string[]) => {
      backend.calls.push("remove");
      backend.removed.push(paths);
      return { error: null };
    },
    getPublicUrl: (path: string) => ({ data: { publicUrl: `${BASE}${path}` } }),
  }),
});
vi.mock("@/core/notices", () => notices);

/** A picked picture as the page holds it: the fetch of its address answers this blob. */
function picked(blob: Blob) {
  vi.stubGlobal("fetch", async () => ({ blob: async () => blob }));
  return "blob:http://localhost/2b1c";
}

const lastRow = () =>
  fake.argsOf("profiles", "update").at(-1)?.[0] as { metadata: Record<string, unknown> };

describe("profile update, the avatar", () => {
  beforeEach(() => {
    backend.metadata = { avatar_url: OLD_AVATAR, bio: "kept", timezone: "Europe/Oslo" };
    fake = fakeBackend(
      {},
      { sessionUser: USER, extra: { storage }, answer: () => ok({ metadata: backend.metadata }) },
    );
    backend.client = fake.client;
    backend.removed = [];
    backend.uploads = [];
    backend.uploadError = null;
    backend.calls = [];
    notices.toast.mockReset();
    vi.spyOn(Date, "now").mockReturnValue(1_765_000_000_000);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("uploads a picked picture, then removes the old one and stores the new address", async () => {
    await updateProfileRow(USER, { avatar_url: picked(new Blob(["x"], { type: "image/png" })) });
    expect(backend.uploads).toEqual([
      {
        path: `${USER}/1765000000000.jpg`,
        type: "image/png",
        options: { cacheControl: "3600", upsert: false },
      },
    ]);
    expect(backend.calls).toEqual(["upload", "remove"]);
    expect(backend.removed).toEqual([[`${USER}/1700000000000.jpg`]]);
    expect(lastRow().metadata).toMatchObject({
      avatar_url: `${BASE}${USER}/1765000000000.jpg`,
      bio: "kept",
      timezone: "Europe/Oslo",
    });
  });

  it.each([
    [
      "a refused upload",
      new Blob(["x"], { type: "image/jpeg" }),
      { message: "new row violates row-level security policy" },
      "Storage bucket policies not configured. Please set up policies in Supabase Dashboard > Storage > avatars > Policies.",
    ],
    [
      "a missing bucket",
      new Blob(["x"], { type: "" }),
      { message: "Bucket not found" },
      "Avatars storage bucket not found. Please create it in Supabase Dashboard > Storage.",
    ],
    [
      "a file that is not an image",
      new Blob(["x"], { type: "text/plain" }),
      null,
      "File must be an image",
    ],
    [
      "a file over 5 MiB",
      new Blob([new Uint8Array(AVATAR_MAX_BYTES + 1)], { type: "image/jpeg" }),
      null,
      "Image size must be less than 5MB",
    ],
  ])(
    "after %s the old picture stays, stored and referenced",
    async (_name, blob, uploadError, message) => {
      backend.uploadError = uploadError;
      await updateProfileRow(USER, { avatar_url: picked(blob), bio: "new" });
      expect(notices.toast).toHaveBeenCalledWith({
        title: "Avatar Upload Error",
        description: message,
        variant: "destructive",
      });
      expect(backend.removed).toEqual([]);
      // The rest of the change is still saved.
      expect(lastRow().metadata).toMatchObject({ avatar_url: OLD_AVATAR, bio: "new" });
    },
  );

  it("removes the stored object at its full path when the avatar is taken away", async () => {
    await updateProfileRow(USER, { avatar_url: null });
    expect(backend.removed).toEqual([[`${USER}/1700000000000.jpg`]]);
    expect(lastRow().metadata.avatar_url).toBeNull();
  });

  it("stores any other address as given, without touching storage", async () => {
    await updateProfileRow(USER, { avatar_url: "https://images.example.org/me.png" });
    expect(backend.calls).toEqual([]);
    expect(lastRow().metadata.avatar_url).toBe("https://images.example.org/me.png");
  });
});

describe("avatar object path", () => {
  it.each([
    [OLD_AVATAR, `${USER}/1700000000000.jpg`],
    [`${BASE}${USER}/a%20b.jpg?t=1`, `${USER}/a b.jpg`],
    ["https://images.example.org/me.png", null],
    [null, null],
  ])("%s", (url, expected) => {
    expect(avatarObjectPath(url)).toBe(expected);
  });
});
