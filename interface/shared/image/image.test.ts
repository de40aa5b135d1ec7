import { describe, expect, it, vi } from "vitest";
import { fakeBackend } from "../testing/fakeBackend";
import {
  checkImageFile,
  entityFolder,
  extensionFor,
  imageObjectPath,
  objectPathIn,
  storageFailureMessage,
} from "./rules";
import { compressImage, cropAndScaleImage } from "./processing";
import { deleteImageFrom, uploadCroppedImageTo, uploadImageTo } from "./upload";

// jsdom decodes no pictures: compression and cropping are driven in the browser tests.
vi.mock("./processing", () => ({
  compressImage: vi.fn(async (file: File) => file),
  cropImage: async (file: File) => file,
  cropAndScaleImage: vi.fn(async (file: File) => file),
}));

const USER = "0b7d2c9e-1f4a-4e59-9a3c-5d2f8e6b7a10";
const BOOK = "6f1c3e2a-8b7d-4c5e-9f0a-1b2c3d4e5f60";
const NOW = 1765000000000;

describe("image rules", () => {
  it.each([
    ["image/png", "png"],
    ["image/jpeg", "jpg"],
    ["IMAGE/JPEG", "jpg"],
    ["image/gif", "gif"],
    ["image/webp", "webp"],
    ["image/svg+xml", null],
    ["text/html", null],
    ["", null],
  ])("the extension of %j is %j", (mime, extension) => {
    expect(extensionFor(mime)).toBe(extension);
  });

  it.each([
    [{ type: "image/png", size: 10 }, null],
    [{ type: "image/png", size: 5 * 1024 * 1024 }, null],
    [{ type: "image/png", size: 5 * 1024 * 1024 + 1 }, "Image size must be less than 5MB"],
    [{ type: "image/svg+xml", size: 10 }, "File must be an image"],
    [{ type: "application/pdf", size: 10 }, "File must be an image"],
  ])("checks %j", (file, message) => {
    expect(checkImageFile(file)).toBe(message);
  });

  it.each([
    [BOOK, BOOK],
    [BOOK.toUpperCase(), BOOK],
    ["community-avatar", "community-avatar"],
    [null, `temp-${NOW}`],
    ["", `temp-${NOW}`],
    ["temp-123", "temp-123"],
  ])("the entity folder of %j is %j", (id, folder) => {
    expect(entityFolder(id, NOW)).toBe(folder);
  });

  it.each(["../other", "a/b", "..", `${BOOK}/..`, "community-avatar/x", "temp-1/../x", "book"])(
    "refuses the entity id %j",
    (id) => {
      expect(() => entityFolder(id, NOW)).toThrow("Invalid image entity id");
    },
  );

  it("builds the object path from the type, never the file name", () => {
    expect(imageObjectPath(USER, "work", BOOK, "image/webp", NOW)).toBe(
      `${USER}/work/${BOOK}/${NOW}.webp`,
    );
    expect(imageObjectPath(USER, "character", "community-avatar", "image/jpeg", NOW)).toBe(
      `${USER}/character/community-avatar/${NOW}.jpg`,
    );
    expect(() => imageObjectPath(USER, "../avatars", BOOK, "image/png", NOW)).toThrow(
      "Invalid image entity type",
    );
    expect(() => imageObjectPath("someone", "work", BOOK, "image/png", NOW)).toThrow();
  });

  const AREA = "http://127.0.0.1:5/storage/v1/object/public/planner-images/";
  it.each([
    [`${AREA}${USER}/work/${BOOK}/1.png`, `${USER}/work/${BOOK}/1.png`],
    [`${AREA}${USER}/a%20b.png?t=1`, `${USER}/a b.png`],
    [`${AREA}${USER}/../x.png`, null],
    [`${AREA}${USER}/%2e%2e/x.png`, null],
    [AREA, null],
    ["http://127.0.0.1:5/storage/v1/object/public/avatars/x.png", null],
    ["https://elsewhere.example/planner-images/x.png", null],
    [null, null],
  ])("the object path of %j in the bucket is %j", (url, path) => {
    expect(objectPathIn(url, AREA)).toBe(path);
  });

  it("keeps the storage messages", () => {
    expect(storageFailureMessage({ message: "new row violates row-level security" }, "b")).toBe(
      "Storage bucket policies not configured. Please set up policies in Supabase Dashboard > Storage > b > Policies.",
    );
    expect(storageFailureMessage({ message: "Bucket not found" }, "b")).toMatch(
      /^Storage bucket 'b' not found\. Please create it in Supabase Dashboard > Storage\./,
    );
    expect(storageFailureMessage({ message: "Payload too large" }, "b")).toBe("Payload too large");
  });
});

function storageFake(uploadError: { message: string } | null = null) {
  const upload = vi.fn(async () => ({ data: {}, error: uploadError }));
  const remove = vi.fn(async () => ({ data: [], error: null }));
  const from = vi.fn((bucket: string) => ({
    upload,
    remove,
    getPublicUrl: (path: string) => ({
      data: { publicUrl: `http://127.0.0.1:5/storage/v1/object/public/${bucket}/${path}` },
    }),
  }));
  return { storage: async () => ({ from }), from, upload, remove };
}

const png = (bytes = 8) => new File([new Uint8Array(bytes)], "evil.php", { type: "image/png" });

describe("uploadImageTo", () => {
  it("stores under the user's folder with the type's extension and tells its progress", async () => {
    const fake = storageFake();
    const { client } = fakeBackend({}, { sessionUser: USER, extra: { storage: fake.storage } });
    const progress: number[] = [];
    const uploaded = await uploadImageTo(
      client,
      png(),
      { entityType: "work", entityId: BOOK },
      (p) => progress.push(p),
    );
    expect(progress).toEqual([10, 30, 90, 100]);
    expect(fake.from).toHaveBeenCalledWith("planner-images");
    const [path, , options] = fake.upload.mock.calls[0] as unknown as [string, File, object];
    expect(path).toMatch(new RegExp(`^${USER}/work/${BOOK}/\\d+\\.png$`));
    expect(options).toMatchObject({ cacheControl: "3600", upsert: false });
    expect(uploaded).toEqual({
      path,
      url: `http://127.0.0.1:5/storage/v1/object/public/planner-images/${path}`,
    });
  });

  it.each([
    ["nobody signed in", null, png(), "Not authenticated"],
    [
      "an SVG",
      USER,
      new File(["<svg/>"], "a.svg", { type: "image/svg+xml" }),
      "File must be an image",
    ],
    ["over 5 MB", USER, png(5 * 1024 * 1024 + 1), "Image size must be less than 5MB"],
  ])("refuses %s before any request", async (_case, user, file, message) => {
    const fake = storageFake();
    const { client } = fakeBackend({}, { sessionUser: user, extra: { storage: fake.storage } });
    await expect(uploadImageTo(client, file, { entityType: "character" })).rejects.toThrow(message);
    expect(fake.upload).not.toHaveBeenCalled();
  });

  it("refuses an entity id that leaves its folder before any request", async () => {
    const fake = storageFake();
    const { client } = fakeBackend({}, { sessionUser: USER, extra: { storage: fake.storage } });
    await expect(
      uploadImageTo(client, png(), { entityType: "work", entityId: "../../other" }),
    ).rejects.toThrow("Invalid image entity id");
    expect(fake.upload).not.toHaveBeenCalled();
  });

  it("reads a missing bucket in the program's words", async () => {
    const fake = storageFake({ message: "Bucket not found" });
    const { client } = fakeBackend({}, { sessionUser: USER, extra: { storage: fake.storage } });
    await expect(
      uploadImageTo(client, png(), { entityType: "map", bucketName: "world-maps" }),
    ).rejects.toThrow("Storage bucket 'world-maps' not found.");
  });
});

describe("uploadCroppedImageTo", () => {
  const AREA = { x: 0, y: 0, width: 4000, height: 3000 };
  const jpeg = (bytes: number) =>
    new File([new Uint8Array(bytes)], "p.jpg", { type: "image/jpeg" });

  it.each([
    // A whole-frame crop of a photo just under 5 MB can come out larger than the photo: the
    // limit is the chosen file's, and what is still over maxSizeMB is compressed further.
    ["is still too large", 6 * 1024 * 1024, 1],
    ["fits", 300 * 1024, 0],
  ])(
    "compresses the scaled crop again only when it %s",
    async (_case, scaledBytes, compressions) => {
      const fake = storageFake();
      const { client } = fakeBackend({}, { sessionUser: USER, extra: { storage: fake.storage } });
      vi.mocked(cropAndScaleImage).mockResolvedValueOnce(jpeg(scaledBytes));
      vi.mocked(compressImage)
        .mockClear()
        .mockResolvedValueOnce(jpeg(200 * 1024));
      const progress: number[] = [];
      const options = { entityType: "work", entityId: BOOK, maxSizeMB: 1 } as const;
      await uploadCroppedImageTo(client, jpeg(5 * 1024 * 1024 - 1), AREA, options, (p) =>
        progress.push(p),
      );
      expect(cropAndScaleImage).toHaveBeenCalledWith(expect.any(File), AREA, options);
      expect(compressImage).toHaveBeenCalledTimes(compressions);
      const [path, stored] = fake.upload.mock.calls[0] as unknown as [string, File];
      expect(path).toMatch(new RegExp(`^${USER}/work/${BOOK}/\\d+\\.jpg$`));
      expect(stored.size).toBe(compressions ? 200 * 1024 : scaledBytes);
      expect(progress).toEqual([10, 30, 90, 100]);
    },
  );

  it("refuses a bad file or entity before any drawing", async () => {
    const fake = storageFake();
    const { client } = fakeBackend({}, { sessionUser: USER, extra: { storage: fake.storage } });
    vi.mocked(cropAndScaleImage).mockClear();
    await expect(
      uploadCroppedImageTo(client, jpeg(5 * 1024 * 1024 + 1), AREA, { entityType: "work" }),
    ).rejects.toThrow("Image size must be less than 5MB");
    await expect(
      uploadCroppedImageTo(client, jpeg(10), AREA, { entityType: "work", entityId: "a/.." }),
    ).rejects.toThrow("Invalid image entity id");
    expect(cropAndScaleImage).not.toHaveBeenCalled();
    expect(fake.upload).not.toHaveBeenCalled();
  });
});

describe("deleteImageFrom", () => {
  it("removes only objects in the bucket's public area, and only logs failures", async () => {
    const fake = storageFake();
    const { client } = fakeBackend({}, { extra: { storage: fake.storage } });
    const inside = `http://127.0.0.1:5/storage/v1/object/public/avatars/${USER}/1.png`;
    await deleteImageFrom(client, inside, "avatars");
    await deleteImageFrom(client, inside, "planner-images");
    await deleteImageFrom(client, "https://elsewhere.example/avatars/x.png", "avatars");
    expect(fake.remove.mock.calls).toEqual([[[`${USER}/1.png`]]]);

    fake.remove.mockRejectedValueOnce(new Error("offline"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(deleteImageFrom(client, inside, "avatars")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
