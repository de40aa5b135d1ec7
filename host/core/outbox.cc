/*
 * Turns the mail files saved in a folder into JSON for the "outbox.list" command. ListOutbox
 * selects and orders the files, reads each one whole and hands its bytes to ReadOutboxMessage.
 * That splits them into lines, takes a few headers up to the first empty line, and then extracts
 * the body text. Nothing is cached, so each call reads the folder again.
 */
#include "core/outbox.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace calamo::host {
namespace {

// 1,048,576 bytes; a file of exactly this size is still read.
constexpr uintmax_t kMaxMessageBytes = 1 << 20;

// The casts matter because std::isspace is undefined for negative char values, which UTF-8 bytes
// can be. Input of nothing but white space gives an empty string.
std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The backend writes a non-ASCII subject as one RFC 2047 Base64 word.
std::string DecodeSubject(const std::string& subject) {
  constexpr std::string_view kPrefix = "=?UTF-8?B?";
  if (!StartsWithNoCase(subject, kPrefix) || !subject.ends_with("?=")) return subject;
  // Drops the 10-character prefix and the closing "?=": "=?UTF-8?B?SGk=?=" has 16 characters, so 4
  // remain, "SGk=", which decode to "Hi".
  const std::string encoded = subject.substr(kPrefix.size(), subject.size() - kPrefix.size() - 2);
  std::string out(encoded.size(), '\0');
  size_t length = 0;
  // With no end pointer given, libsodium fails unless the whole input is valid Base64, and the
  // subject is then shown undecoded. The output buffer suffices because 4 characters decode to at
  // most 3 bytes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), encoded.data(),
                        encoded.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return subject;
  }
  out.resize(length);
  return out;
}

// "Tue, 15 Dec 2026 04:45:07 +0000" (the backend always writes UTC) as ISO 8601.
std::string IsoDate(const std::string& date) {
  std::tm tm{};
  // Parsing stops after the seconds, so the zone is not examined; the "Z" written below relies on
  // the date being in UTC.
  const char* end = ::strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (end == nullptr) return "";
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= yields a last, empty line when the text ends in a newline: "a\n" gives "a" and "".
  // Empty text gives one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    // Makes the blank line of a CRLF mail truly empty, which the searches for the end of the
    // headers depend on.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

nlohmann::json ReadOutboxMessage(std::string_view id, std::string_view eml) {
  const std::vector<std::string> lines = Lines(eml);
  std::string to, subject, date, boundary;
  size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    const std::string value = Trim(std::string_view(line).substr(colon + 1));
    // The size test turns the prefix match into a match of the whole name, so "Topic" is not taken
    // for "To". If a header repeats, the last one wins.
    if (StartsWithNoCase(name, "To") && name.size() == 2) to = value;
    if (StartsWithNoCase(name, "Subject") && name.size() == 7) subject = DecodeSubject(value);
    if (StartsWithNoCase(name, "Date") && name.size() == 4) date = IsoDate(value);
    if (StartsWithNoCase(name, "Content-Type")) {
      const size_t b = value.find("boundary=\"");
      if (b != std::string::npos) {
        const size_t close = value.find('"', b + 10);
        // 10 is the length of boundary=" with its quote. In multipart/mixed; boundary="ab" b is 17
        // and close is 29, so 2 characters are taken from position 27.
        if (close != std::string::npos) boundary = value.substr(b + 10, close - b - 10);
      }
    }
  }
  std::string text;
  if (boundary.empty()) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      text += lines[j];
      if (j + 1 < lines.size()) text += '\n';
    }
  } else {
    // The first part of the backend's multipart mails is the plain text.
    bool in_part = false, in_body = false;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      // The prefix test also matches the closing delimiter, which has "--" after the boundary, so
      // a mail with a single part ends here as well.
      if (lines[j].starts_with("--" + boundary)) {
        if (in_part) break;
        in_part = true;
        continue;
      }
      if (in_part && !in_body) {
        // The first empty line ends the part's own headers; later empty lines belong to the text
        // and are kept.
        if (lines[j].empty()) in_body = true;
        continue;
      }
      if (in_body) text += lines[j] + "\n";
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return {
      {"id", std::string(id)}, {"to", to}, {"subject", subject}, {"date", date}, {"text", text}};
}

Result<nlohmann::json> ListOutbox(const std::filesystem::path& outbox_dir, size_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_directory(outbox_dir, ec)) return nlohmann::json::array();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(outbox_dir, ec)) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".eml") {
      files.push_back(entry.path());
    }
  }
  if (ec) return Error("The messages on this computer could not be read");
  // The paths share one folder, so descending path order is descending file name order; the limit
  // below then keeps the first names.
  std::sort(files.begin(), files.end(), std::greater<>());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& file : files) {
    if (out.size() >= limit) break;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxMessageBytes) continue;
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in) continue;
    out.push_back(ReadOutboxMessage(file.stem().string(), content.str()));
  }
  return out;
}

void RegisterOutboxCommands(CommandRouter& router, std::filesystem::path data_dir) {
  // The folder path is fixed at registration, and the command's arguments are ignored, so the
  // default limit applies.
  router.RegisterSync("outbox.list", [dir = data_dir / "outbox"](const json&) -> Result<json> {
    return ListOutbox(dir);
  });
}

}  // namespace calamo::host
