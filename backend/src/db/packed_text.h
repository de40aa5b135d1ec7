// Compressed storage of long text on SQLite (the "compressed" columns of the schema documents).
//
// A packed value is a zstd frame with a content checksum, stored as a BLOB in place of the text;
// text that would not get shorter (and anything under kMinPackedBytes) stays plain text. Readers
// take either form: UnpackText() of a frame is the original text, and plain text reads as it is,
// so rows written before a column was compressed read unchanged.
//
// In SQL (registered on every SQLite connection): calamo_pack(x) answers x packed (NULL, numbers,
// short text and values packed already as they are) and calamo_unpack(x) answers the text of a
// packed x (anything else as it is). A damaged frame is an error, never other text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace calamo::backend::db {

inline constexpr size_t kMinPackedBytes = 128;
// The largest text a frame may unpack to: more than any stored text (a section holds at most a
// few MB), and a bound on what a damaged or forged frame can make us allocate.
inline constexpr size_t kMaxUnpackedBytes = size_t{256} << 20;

// The packed frame of `text`, or nullopt when it is better kept as plain text.
std::optional<std::string> PackText(std::string_view text);

// Whether `blob` starts as a packed frame does.
bool IsPacked(std::string_view blob);

// The text a packed frame holds; an error (errors::sqlstate::kDamagedData) for a damaged
// frame.
Result<std::string> UnpackText(std::string_view frame);

}  // namespace calamo::backend::db
