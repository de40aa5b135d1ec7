// Cover images: a PNG or JPEG file checked by decoding it (gdk-pixbuf), so only a real picture
// of a known type is embedded in an exported document.
#pragma once

#include <string>

#include "common/result.h"
#include "export/document.h"

namespace calamo::backend::document {

// The most pixels a cover may have on either side.
inline constexpr int kMaxImageSide = 10000;

// The file as an Image (bytes, media type, size in pixels); an error when it is not a PNG or
// JPEG picture that decodes, or is larger than kMaxImageSide.
Result<Image> LoadImage(std::string bytes);

// The decoded pixels for drawing: 4 bytes a pixel in Cairo's native ARGB32 order (premultiplied),
// rows of `stride` bytes.
struct Pixels {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::string data;
};
Result<Pixels> DecodeImage(const Image& image);

}  // namespace calamo::backend::document
