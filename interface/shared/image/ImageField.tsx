// The image field of every form that takes a picture (book covers, characters, locations, author
// pictures): a drop area, or the picture with "Replace" and "Remove"; a picked file is cropped,
// then compressed and uploaded through the image facility.
import { Suspense, lazy, useId, useRef, useState, type DragEvent } from "react";
import { ImagePlus } from "lucide-react";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import type { CropArea } from "./processing";
import { DEFAULT_IMAGE_BUCKET, checkImageFile, type ImageEntityType } from "./rules";
import { useImageUpload } from "./useImageUpload";

/** "Crop Image", loaded with its library on the first picked picture. */
export const LazyCropDialog = lazy(() => import("./CropDialog"));

export interface ImageFieldProps {
  value: string | null | undefined;
  onChange: (url: string | null) => void;
  entityType: ImageEntityType;
  entityId?: string | null;
  label?: string;
  description?: string;
  maxWidth?: number;
  maxHeight?: number;
  /** Width over height of the crop; without one the crop is a circle. */
  aspectRatio?: number;
  disabled?: boolean;
  bucketName?: string;
  /**
   * Leaves the previous picture in the bucket on "Replace" and "Remove": for a form whose record
   * still points at it until the form is saved (the form removes it then).
   */
  keepPrevious?: boolean;
}

export function ImageField({
  value,
  onChange,
  entityType,
  entityId,
  label = "Image",
  description,
  maxWidth = 1920,
  maxHeight = 1920,
  aspectRatio,
  disabled = false,
  bucketName = DEFAULT_IMAGE_BUCKET,
  keepPrevious = false,
}: ImageFieldProps) {
  const inputId = useId();
  const input = useRef<HTMLInputElement>(null);
  const { uploadImageWithCrop, deleteImage, isUploading, error, progress } = useImageUpload();
  const [picked, setPicked] = useState<File | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const busy = disabled || isUploading;

  const handlePick = (file: File | undefined) => {
    if (!file || busy) return;
    const refused = checkImageFile(file);
    setRefusal(refused);
    if (!refused) setPicked(file);
  };

  const handleDrop = (event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    setDragging(false);
    handlePick(event.dataTransfer.files[0]);
  };

  const handleSave = async (area: CropArea) => {
    if (!picked) return;
    try {
      const uploaded = await uploadImageWithCrop(picked, area, {
        entityType,
        entityId,
        maxWidth,
        maxHeight,
        quality: 0.8,
        maxSizeMB: 1,
        bucketName,
      });
      if (!keepPrevious) await deleteImage(value, bucketName);
      onChange(uploaded.url);
    } catch {
      // the facility's error shows under the field
    } finally {
      setPicked(null);
    }
  };

  const handleRemove = async () => {
    if (!keepPrevious) await deleteImage(value, bucketName);
    onChange(null);
  };

  const message = refusal ?? error;
  return (
    <div className="space-y-2">
      <label htmlFor={inputId} className="text-sm font-medium">
        {label}
      </label>
      {description && <p className="text-xs text-muted-foreground">{description}</p>}
      <input
        ref={input}
        id={inputId}
        type="file"
        accept="image/png,image/jpeg,image/gif,image/webp"
        className="sr-only"
        disabled={busy}
        onChange={(event) => {
          handlePick(event.target.files?.[0]);
          event.target.value = "";
        }}
      />
      {value ? (
        <div className="space-y-2">
          <img
            src={value}
            alt={label}
            className="max-h-64 rounded-md border border-border object-contain"
          />
          <div className="flex gap-2">
            <Button
              type="button"
              variant="outline"
              size="sm"
              disabled={busy}
              onClick={() => input.current?.click()}
            >
              Replace
            </Button>
            <Button
              type="button"
              variant="outline"
              size="sm"
              disabled={busy}
              onClick={handleRemove}
            >
              Remove
            </Button>
          </div>
          {isUploading && (
            <p className="text-xs text-muted-foreground">{`Uploading... ${progress}%`}</p>
          )}
        </div>
      ) : (
        <button
          type="button"
          disabled={busy}
          onClick={() => input.current?.click()}
          onDragOver={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={handleDrop}
          className={cn(
            "flex w-full flex-col items-center gap-2 rounded-md border-2 border-dashed border-input p-6 text-center text-sm disabled:opacity-50",
            dragging && "border-primary bg-accent",
          )}
        >
          <ImagePlus className="size-8 text-muted-foreground" aria-hidden="true" />
          {isUploading ? (
            <span>{`Uploading... ${progress}%`}</span>
          ) : (
            <>
              <span className="font-medium">Click to upload or drag and drop</span>
              <span className="text-xs text-muted-foreground">PNG, JPG, GIF up to 5MB</span>
            </>
          )}
        </button>
      )}
      {message && (
        <p role="alert" className="text-sm text-destructive">
          {message}
        </p>
      )}
      {picked && (
        <Suspense fallback={null}>
          <LazyCropDialog
            file={picked}
            aspectRatio={aspectRatio}
            busy={isUploading}
            onCancel={() => setPicked(null)}
            onSave={handleSave}
          />
        </Suspense>
      )}
    </div>
  );
}
