#include "db/packed_text.h"

#include <zstd.h>

#include <memory>

#include "common/error_catalog.h"

namespace calamo::backend::db {
namespace {

// zstd's default level: about 0.4 of prose HTML at some hundred MB/s, so a version of a long
// section costs well under a millisecond to pack. Higher levels gained a few percent at several
// times the cost.
constexpr int kLevel = 3;

struct CContextFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DContextFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

ZSTD_CCtx* CompressContext() {
  thread_local std::unique_ptr<ZSTD_CCtx, CContextFree> context;
  if (!context) {
    context.reset(ZSTD_createCCtx());
    if (!context) return nullptr;
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
  }
  return context.get();
}

ZSTD_DCtx* DecompressContext() {
  thread_local std::unique_ptr<ZSTD_DCtx, DContextFree> context;
  if (!context) context.reset(ZSTD_createDCtx());
  return context.get();
}

Error Damaged() {
  return MakeError(errors::sqlstate::kDamagedData, "A stored text is damaged and cannot be read");
}

}  // namespace

std::optional<std::string> PackText(std::string_view text) {
  if (text.size() < kMinPackedBytes || text.size() > kMaxUnpackedBytes) return std::nullopt;
  ZSTD_CCtx* context = CompressContext();
  if (!context) return std::nullopt;
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t n = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  // A failure leaves the context mid-frame: start the next one afresh.
  if (ZSTD_isError(n)) {
    ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
    return std::nullopt;
  }
  if (n >= text.size()) return std::nullopt;
  out.resize(n);
  return out;
}

bool IsPacked(std::string_view blob) {
  return blob.size() >= 4 && static_cast<unsigned char>(blob[0]) == 0x28 &&
         static_cast<unsigned char>(blob[1]) == 0xB5 &&
         static_cast<unsigned char>(blob[2]) == 0x2F && static_cast<unsigned char>(blob[3]) == 0xFD;
}

Result<std::string> UnpackText(std::string_view frame) {
  if (!IsPacked(frame)) return std::unexpected(Damaged());
  // Exactly one whole frame, which says how long its text is.
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) {
    return std::unexpected(Damaged());
  }
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR ||
      size > kMaxUnpackedBytes) {
    return std::unexpected(Damaged());
  }
  ZSTD_DCtx* context = DecompressContext();
  if (!context) return std::unexpected(Damaged());
  std::string out(static_cast<size_t>(size), '\0');
  const size_t n = ZSTD_decompressDCtx(context, out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != out.size()) return std::unexpected(Damaged());
  return out;
}

}  // namespace calamo::backend::db
