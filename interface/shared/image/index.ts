// The image facility and the image field: every picture the program stores goes through them.
export { ImageBackendContext } from "./context";
export { ImageField, LazyCropDialog, type ImageFieldProps } from "./ImageField";
export { compressImage, cropImage, type CropArea } from "./processing";
export {
  DEFAULT_IMAGE_BUCKET,
  IMAGE_ENTITY_TYPES,
  checkImageFile,
  extensionFor,
  imageObjectPath,
  type ImageEntityType,
} from "./rules";
export { type UploadImageOptions, type UploadedImage } from "./upload";
export { useImageUpload } from "./useImageUpload";
