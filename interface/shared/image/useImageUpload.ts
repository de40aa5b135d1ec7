// The image facility as a hook: the upload functions with the state of the latest upload.
import { useCallback, useEffect, useRef, useState } from "react";
import { useImageBackend } from "./context";
import { compressImage, cropImage, type CropArea } from "./processing";
import { DEFAULT_IMAGE_BUCKET } from "./rules";
import {
  deleteImageFrom,
  uploadCroppedImageTo,
  uploadImageTo,
  type UploadImageOptions,
  type UploadedImage,
} from "./upload";

/** How long a finished upload's progress stays at 100 before it returns to 0. */
const PROGRESS_RESET_MS = 500;

export function useImageUpload() {
  const getClient = useImageBackend();
  const [isUploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState(0);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(resetTimer.current), []);

  const run = useCallback(
    async (upload: (onProgress: (p: number) => void) => Promise<UploadedImage>) => {
      clearTimeout(resetTimer.current);
      setUploading(true);
      setError(null);
      setProgress(0);
      try {
        return await upload(setProgress);
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : "Failed to upload image";
        setError(message);
        throw failure instanceof Error ? failure : new Error(message);
      } finally {
        setUploading(false);
        resetTimer.current = setTimeout(() => setProgress(0), PROGRESS_RESET_MS);
      }
    },
    [],
  );

  const uploadImage = useCallback(
    (file: File, options: UploadImageOptions) =>
      run((onProgress) => uploadImageTo(getClient(), file, options, onProgress)),
    [getClient, run],
  );
  const uploadImageWithCrop = useCallback(
    (file: File, area: CropArea, options: UploadImageOptions) =>
      run((onProgress) => uploadCroppedImageTo(getClient(), file, area, options, onProgress)),
    [getClient, run],
  );
  const deleteImage = useCallback(
    (url: string | null | undefined, bucket: string = DEFAULT_IMAGE_BUCKET) =>
      deleteImageFrom(getClient(), url, bucket),
    [getClient],
  );

  return {
    uploadImage,
    uploadImageWithCrop,
    deleteImage,
    compressImage,
    cropImage,
    isUploading,
    error,
    progress,
  };
}
