// Compressing and cropping pictures in the page, before they are uploaded. The compression
// library loads on first use, so no screen pays for it until a picture is picked.

export interface CompressOptions {
  maxWidth?: number;
  maxHeight?: number;
  /** Starting quality, 0 to 1. */
  quality?: number;
  maxSizeMB?: number;
}

/** A rectangle of the picture in its own pixels. */
export interface CropArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The picture scaled so its longer side is at most the larger limit and its size at most
 * `maxSizeMB`, in its own type. When compression fails the original is answered: an upload of
 * the picture as it is beats none.
 */
export async function compressImage(file: File, options: CompressOptions = {}): Promise<File> {
  const { maxWidth = 1920, maxHeight = 1920, quality = 0.8, maxSizeMB = 1 } = options;
  try {
    const { default: imageCompression } = await import("browser-image-compression");
    const compressed = await imageCompression(file, {
      maxSizeMB,
      maxWidthOrHeight: Math.max(maxWidth, maxHeight),
      initialQuality: quality,
      fileType: file.type,
      // Its worker would fetch the library's script from a public CDN at run time: code from
      // outside the program, and nothing at all offline. The page's own copy runs here instead.
      useWebWorker: false,
    });
    return new File([compressed], file.name, { type: compressed.type || file.type });
  } catch {
    return file;
  }
}

async function decode(file: Blob): Promise<CanvasImageSource & { width: number; height: number }> {
  if (typeof createImageBitmap === "function") return createImageBitmap(file);
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return image;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Draws `area` of the picture into a canvas scaled so its longer side is at most `maxSide`, and
 * encodes it in the picture's type (JPEG when unknown) at `quality`.
 */
async function drawArea(
  file: File,
  area: CropArea,
  maxSide: number,
  quality: number,
): Promise<File> {
  const type = file.type || "image/jpeg";
  const source = await decode(file);
  try {
    const x = Math.max(0, Math.round(area.x));
    const y = Math.max(0, Math.round(area.y));
    const width = Math.max(1, Math.min(Math.round(area.width), source.width - x));
    const height = Math.max(1, Math.min(Math.round(area.height), source.height - y));
    const scale = Math.min(1, maxSide / Math.max(width, height));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Failed to crop image");
    if (scale < 1) context.imageSmoothingQuality = "high";
    context.drawImage(source, x, y, width, height, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, quality));
    if (!blob) throw new Error("Failed to crop image");
    return new File([blob], file.name, { type: blob.type || type });
  } finally {
    if ("close" in source && typeof source.close === "function") source.close();
  }
}

/** The chosen rectangle drawn into a picture of its own size, in the original type at 0.95. */
export function cropImage(file: File, area: CropArea): Promise<File> {
  return drawArea(file, area, Number.POSITIVE_INFINITY, 0.95);
}

/**
 * The chosen rectangle drawn straight at the size it is stored at (its longer side at most the
 * larger limit), in the original type at the given quality: cropping and scaling with one decode
 * and one encode, where cropping first would encode the whole crop at 0.95 and decode it again.
 * The caller compresses the result further when it is still over `maxSizeMB`.
 */
export function cropAndScaleImage(
  file: File,
  area: CropArea,
  options: CompressOptions = {},
): Promise<File> {
  const { maxWidth = 1920, maxHeight = 1920, quality = 0.8 } = options;
  return drawArea(file, area, Math.max(maxWidth, maxHeight), quality);
}
