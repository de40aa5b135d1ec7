/*
 * Recognises PNG and JPEG data by its leading bytes and proves it is a picture by decoding it with
 * gdk-pixbuf. LoadImage keeps the original bytes together with the type and size found, and
 * DecodeImage later decodes those bytes again into premultiplied pixels for drawing. Both go
 * through Decode, so the size limit holds on either path, and an unsuitable file gives the same
 * error whatever step refused it.
 */
#include "export/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>

#include "common/error_catalog.h"

namespace calamo::backend::document {
namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

Error NotAPicture() {
  return MakeError(errors::functions::kRejected, "The cover is not a PNG or JPEG picture");
}

// The type from the file's first bytes, never from a name or a header a client sent.
std::string SniffType(const std::string& bytes) {
  if (bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  if (bytes.size() > 3 && bytes.compare(0, 3, "\xff\xd8\xff") == 0) return "image/jpeg";
  return {};
}

Result<std::unique_ptr<GdkPixbuf, GObjectUnref>> Decode(const std::string& bytes,
                                                        const std::string& type) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(
      gdk_pixbuf_loader_new_with_mime_type(type.c_str(), &error));
  if (!loader) {
    if (error) g_error_free(error);
    return std::unexpected(NotAPicture());
  }
  // The size is checked from the header before any pixels are decoded.
  bool too_large = false;
  // The handler cannot return a failure, so it raises the flag and asks for a 1 x 1 result, which
  // spares the memory of a huge picture. A 20000 x 100 header sets the flag, and the check after
  // closing turns it into an error.
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer flag) {
                     if (w > kMaxImageSide || h > kMaxImageSide || w <= 0 || h <= 0) {
                       *static_cast<bool*>(flag) = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &too_large);
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                              bytes.size(), &error) != 0;
  if (error) g_clear_error(&error);
  // A loader must be closed before its last reference goes, even after a failed write. The error
  // is cleared first because GLib expects an empty GError pointer on each call.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error) != 0;
  if (error) g_clear_error(&error);
  if (!written || !closed || too_large) return std::unexpected(NotAPicture());
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return std::unexpected(NotAPicture());
  // The loader owns the pixbuf it hands out, so a reference of our own keeps it alive once the
  // loader is released on return.
  g_object_ref(pixbuf);
  return std::unique_ptr<GdkPixbuf, GObjectUnref>(pixbuf);
}

}  // namespace

Result<Image> LoadImage(std::string bytes) {
  const std::string type = SniffType(bytes);
  if (type.empty()) return std::unexpected(NotAPicture());
  auto pixbuf = Decode(bytes, type);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  Image image;
  image.width = gdk_pixbuf_get_width(pixbuf->get());
  image.height = gdk_pixbuf_get_height(pixbuf->get());
  image.media_type = type;
  // The move comes last because sniffing and decoding both read `bytes`. The file is stored as
  // received, not encoded again.
  image.bytes = std::move(bytes);
  return image;
}

Result<Pixels> DecodeImage(const Image& image) {
  auto pixbuf = Decode(image.bytes, image.media_type);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  GdkPixbuf* p = pixbuf->get();
  Pixels out;
  out.width = gdk_pixbuf_get_width(p);
  out.height = gdk_pixbuf_get_height(p);
  out.stride = out.width * 4;
  out.data.resize(static_cast<size_t>(out.stride) * out.height);
  const int channels = gdk_pixbuf_get_n_channels(p);
  const bool alpha = gdk_pixbuf_get_has_alpha(p) != 0;
  // Source rows may end in padding, so they are stepped by the pixbuf's own stride and not by
  // width times channels.
  const int source_stride = gdk_pixbuf_get_rowstride(p);
  const guchar* source = gdk_pixbuf_read_pixels(p);
  for (int y = 0; y < out.height; ++y) {
    const guchar* row = source + static_cast<ptrdiff_t>(y) * source_stride;
    auto* target =
        reinterpret_cast<uint32_t*>(out.data.data() + static_cast<ptrdiff_t>(y) * out.stride);
    for (int x = 0; x < out.width; ++x) {
      const guchar* px = row + x * channels;
      const uint32_t a = alpha ? px[3] : 255;
      // Cairo expects colours already multiplied by alpha: red 200 at alpha 128 becomes 200 * 128
      // / 255 = 100. Without an alpha channel a is 255 and the colours stay as they are.
      const uint32_t r = px[0] * a / 255, g = px[1] * a / 255, b = px[2] * a / 255;
      target[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return out;
}

}  // namespace calamo::backend::document
