/*
 * Turns values from outside, either parsed JSON or plain text, into the db::Value stored for a
 * column type, and makes fresh UUIDs and time stamps. ValueFromJson and ValueFromText switch on
 * the column type and hand work to each other: text operands for uuid and time columns are wrapped
 * as JSON strings, while JSON strings for numeric and list columns go back as text. Both end in
 * the same parsers, so one value gets one stored spelling whichever way it came. Bad input comes
 * back as an error result carrying an SQLSTATE; no state is kept between calls.
 */
#include "catalog/values.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "common/json_input.h"

namespace calamo::backend::catalog {
namespace {

using nlohmann::json;

// The offending text is cut to 200 bytes so that a huge input does not come back whole in the
// message.
Error InvalidText(std::string_view type_name, std::string_view text) {
  return MakeError(
      errors::sqlstate::kInvalidText,
      fmt::format("invalid input syntax for type {}: \"{}\"", type_name, text.substr(0, 200)), "",
      "");
}

Error InvalidTime(std::string_view type_name, std::string_view text) {
  return MakeError(
      errors::sqlstate::kInvalidDatetime,
      fmt::format("invalid input syntax for type {}: \"{}\"", type_name, text.substr(0, 200)), "",
      "");
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads exactly n digits at s[pos], advancing pos.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  // pos moves only once all n digits have matched, so a failed read leaves it where it was; out
  // may then hold a partial number.
  pos += n;
  return true;
}

// Leaves pos just after the day, so the caller decides what may follow: NormalizeDate requires the
// end of the text, NormalizeTimestamp goes on to a time. ymd.ok() refuses days the calendar lacks,
// such as 2023-02-29.
bool ParseDatePart(std::string_view s, size_t& pos, std::chrono::year_month_day& ymd) {
  int y = 0, m = 0, d = 0;
  // Each bounds check must stand before its s[pos++], since the text may end after any part.
  if (!Digits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' || !Digits(s, pos, 2, m) ||
      pos >= s.size() || s[pos++] != '-' || !Digits(s, pos, 2, d)) {
    return false;
  }
  ymd = std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} /
        std::chrono::day{static_cast<unsigned>(d)};
  return ymd.ok();
}

std::string FormatTime(std::chrono::sys_time<std::chrono::microseconds> tp) {
  using namespace std::chrono;
  // floor rounds toward the past, so the time of day stays non-negative before 1970: one
  // microsecond before the epoch gives 1969-12-31T23:59:59.999999, not a negative time.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> tod{tp - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count(), tod.subseconds().count());
}

Result<int64_t> ParseInteger(std::string_view text, ColumnType type) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return Fail(errors::sqlstate::kOutOfRange,
                fmt::format("value \"{}\" is out of range for type {}", text.substr(0, 40),
                            TypeName(type)));
  }
  // from_chars stops at the first character it cannot use, so p must have reached the end: "12abc"
  // is refused, not read as 12. A leading space or plus sign is refused too.
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) {
    return std::unexpected(InvalidText(TypeName(type), text));
  }
  return v;
}

// Both integer types travel as int64_t; only kInteger is narrowed here, so 3000000000 passes as
// bigint and fails as integer.
Result<db::Value> CheckIntegerRange(int64_t v, ColumnType type) {
  if (type == ColumnType::kInteger &&
      (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())) {
    return Fail(errors::sqlstate::kOutOfRange, "value is out of range for type integer");
  }
  return db::Value{v};
}

Result<db::Value> ParseBoolean(std::string_view text) {
  std::string t;
  for (char c : text) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (t == "true" || t == "t" || t == "1" || t == "yes" || t == "on") return db::Value{int64_t{1}};
  if (t == "false" || t == "f" || t == "0" || t == "no" || t == "off") {
    return db::Value{int64_t{0}};
  }
  return std::unexpected(InvalidText("boolean", text));
}

// Builds the JSON text stored for a list column. Elements may be strings or null; a number such as
// the 1 in [1] is refused, not converted. One bad element fails the whole list.
Result<db::Value> ListValue(ColumnType type, const json& list) {
  json out = json::array();
  for (const auto& e : list) {
    if (e.is_null()) {
      out.push_back(nullptr);
    } else if (!e.is_string()) {
      return std::unexpected(InvalidText(TypeName(type), e.dump()));
    } else if (type == ColumnType::kUuidArray) {
      // Elements get the same lower-case form as a uuid column, so an id in a list compares equal
      // as text to the same id stored alone.
      auto u = NormalizeUuid(e.get<std::string>());
      if (!u) return std::unexpected(InvalidText("uuid[]", e.get<std::string>()));
      out.push_back(*u);
    } else {
      out.push_back(e);
    }
  }
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw.
  return db::Value{out.dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace

// Accepts just the 36-character form with hyphens at 8, 13, 18 and 23, without braces. The version
// and variant digits are not checked.
Result<std::string> NormalizeUuid(std::string_view text) {
  if (text.size() != 36) return std::unexpected(InvalidText("uuid", text));
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (out[i] != '-') return std::unexpected(InvalidText("uuid", text));
    } else if (!IsHex(out[i])) {
      return std::unexpected(InvalidText("uuid", text));
    } else {
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
  }
  return out;
}

// Accepts a date alone (midnight) or a date with hours and minutes, then optional seconds,
// fraction and zone; without a zone the time is taken as UTC. For example,
// "2024-03-01T01:30+02:00" is read as 01:30, moved back two hours, and returned as
// 2024-02-29T23:30:00.000000+00:00.
Result<std::string> NormalizeTimestamp(std::string_view text) {
  using namespace std::chrono;
  size_t pos = 0;
  year_month_day ymd;
  if (!ParseDatePart(text, pos, ymd)) return std::unexpected(InvalidTime("timestamptz", text));
  sys_time<microseconds> tp = sys_days{ymd};
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') {
      return std::unexpected(InvalidTime("timestamptz", text));
    }
    ++pos;
    int h = 0, mi = 0, s = 0;
    if (!Digits(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':' ||
        !Digits(text, pos, 2, mi)) {
      return std::unexpected(InvalidTime("timestamptz", text));
    }
    int64_t micros = 0;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!Digits(text, pos, 2, s)) return std::unexpected(InvalidTime("timestamptz", text));
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // The first fraction digit is worth 100000 microseconds and each later one a tenth of
        // that: ".25" gives 200000 + 50000 = 250000. From the seventh digit on, scale is 0.
        int64_t scale = 100000;
        size_t n = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // Digits past microseconds are dropped, as PostgreSQL rounds them away.
          if (scale > 0) micros += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
          ++n;
        }
        if (n == 0) return std::unexpected(InvalidTime("timestamptz", text));
      }
    }
    // 24:00:00 and a 60th second are let through because the addition below carries them over:
    // 24:00 becomes 00:00 of the next day.
    if (h > 24 || mi > 59 || s > 60 || (h == 24 && (mi || s || micros))) {
      return std::unexpected(InvalidTime("timestamptz", text));
    }
    tp += hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
    if (pos < text.size()) {
      const char c = text[pos];
      // A Z with text after it leaves pos unmoved, so the end check below refuses it, as it does
      // any other unknown suffix.
      if ((c == 'Z' || c == 'z') && pos + 1 == text.size()) {
        pos = text.size();
      } else if (c == '+' || c == '-') {
        ++pos;
        int oh = 0, om = 0;
        if (!Digits(text, pos, 2, oh)) return std::unexpected(InvalidTime("timestamptz", text));
        // The colon and the minutes are optional: +02, +0200 and +02:00 give the same offset.
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (pos < text.size() && !Digits(text, pos, 2, om)) {
          return std::unexpected(InvalidTime("timestamptz", text));
        }
        if (oh > 15 || om > 59) return std::unexpected(InvalidTime("timestamptz", text));
        const auto offset = hours{oh} + minutes{om};
        // An offset says how far local time is ahead of UTC, so a plus is subtracted and a minus
        // added.
        tp = c == '+' ? tp - offset : tp + offset;
      }
      if (pos != text.size()) return std::unexpected(InvalidTime("timestamptz", text));
    }
  }
  // Checked after the offset because that can cross a year: 9999-12-31T23:30-01:00 lands in year
  // 10000, which would break the fixed width that text order depends on.
  if (year_month_day{floor<days>(tp)}.year() < year{1} ||
      year_month_day{floor<days>(tp)}.year() > year{9999}) {
    return std::unexpected(InvalidTime("timestamptz", text));
  }
  return FormatTime(tp);
}

Result<std::string> NormalizeDate(std::string_view text) {
  size_t pos = 0;
  std::chrono::year_month_day ymd;
  if (!ParseDatePart(text, pos, ymd) || pos != text.size()) {
    return std::unexpected(InvalidTime("date", text));
  }
  // ParseDatePart accepts a single fixed-width spelling, so the input is already in stored form.
  return std::string(text);
}

std::string NewUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // Never hand out a predictable id; the caller's request fails instead.
    throw std::runtime_error("the random number generator failed");
  }
  // These two lines set the version 4 and variant bits of a random UUID, leaving 122 random bits:
  // a byte 6 of 0xff becomes 0x4f, a byte 8 of 0xff becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}"
      "{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

std::string FormatTimestamp(std::chrono::sys_time<std::chrono::microseconds> tp) {
  return FormatTime(tp);
}

std::string NowTimestamp() {
  return FormatTime(
      std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

// Reads one flat list; a nested brace is refused. Unquoted items lose surrounding blanks, quoted
// ones keep them. Items stay strings, so {1,2} gives ["1","2"], and ListValue checks them against
// the column type later.
Result<nlohmann::json> ParseArrayLiteral(std::string_view text) {
  json out = json::array();
  auto bad = [&] { return std::unexpected(InvalidText("array", text)); };
  size_t pos = 0;
  auto skip_ws = [&] {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  };
  skip_ws();
  if (pos >= text.size() || text[pos] != '{') return bad();
  ++pos;
  skip_ws();
  // The empty list needs its own branch, since the loop below demands an item after the brace and
  // after each comma.
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
  } else {
    for (;;) {
      skip_ws();
      if (pos >= text.size()) return bad();
      if (text[pos] == '"') {
        std::string s;
        ++pos;
        for (;;) {
          if (pos >= text.size()) return bad();
          const char c = text[pos++];
          if (c == '"') break;
          // A backslash makes the next character literal, which is how a quote or a backslash gets
          // into a quoted item.
          if (c == '\\') {
            if (pos >= text.size()) return bad();
            s.push_back(text[pos++]);
          } else {
            s.push_back(c);
          }
        }
        out.push_back(std::move(s));
      } else {
        const size_t start = pos;
        while (pos < text.size() && text[pos] != ',' && text[pos] != '}') {
          if (text[pos] == '"' || text[pos] == '{' || text[pos] == '\\') return bad();
          ++pos;
        }
        std::string_view item = text.substr(start, pos - start);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // Refuses {a,} and {a,,b}; an empty string has to be written as "".
        if (item.empty()) return bad();
        // Only the bare word means null; a quoted "NULL" went through the branch above and stays a
        // string.
        if (item == "NULL" || item == "null") {
          out.push_back(nullptr);
        } else {
          out.push_back(std::string(item));
        }
      }
      skip_ws();
      if (pos >= text.size()) return bad();
      if (text[pos] == ',') {
        ++pos;
        continue;
      }
      if (text[pos] == '}') {
        ++pos;
        break;
      }
      return bad();
    }
  }
  skip_ws();
  if (pos != text.size()) return bad();
  return out;
}

Result<db::Value> ValueFromJson(ColumnType type, const json& value) {
  // Comes before the switch, so JSON null is SQL NULL for each type, jsonb included.
  if (value.is_null()) return db::Value{db::Null{}};
  switch (type) {
    case ColumnType::kText:
      if (value.is_string()) return db::Value{value.get<std::string>()};
      // A text column given a number, object or other non-string keeps its compact JSON text: 42
      // is stored as "42".
      return db::Value{value.dump(-1, ' ', false, json::error_handler_t::replace)};
    case ColumnType::kUuid:
      if (!value.is_string()) return std::unexpected(InvalidText("uuid", value.dump()));
      {
        auto u = NormalizeUuid(value.get<std::string>());
        if (!u) return std::unexpected(u.error());
        return db::Value{*u};
      }
    case ColumnType::kInteger:
    case ColumnType::kBigint:
      if (value.is_number_integer()) {
        // An unsigned value above the int64_t maximum must be caught before get<int64_t>(), which
        // would wrap it to a negative number.
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
          return Fail(errors::sqlstate::kOutOfRange, "value is out of range for type bigint");
        }
        return CheckIntegerRange(value.get<int64_t>(), type);
      }
      if (value.is_number_float()) {
        const double d = value.get<double>();
        // A float passes if it is whole: 5.0 is stored as 5, 1.5 is refused. The 9.2e18 limit lies
        // just under 2^63, which keeps the cast below defined.
        if (std::trunc(d) != d || std::abs(d) > 9.2e18) {
          return std::unexpected(InvalidText(TypeName(type), value.dump()));
        }
        return CheckIntegerRange(static_cast<int64_t>(d), type);
      }
      if (value.is_string()) {
        auto v = ParseInteger(value.get<std::string>(), type);
        if (!v) return std::unexpected(v.error());
        return CheckIntegerRange(*v, type);
      }
      return std::unexpected(InvalidText(TypeName(type), value.dump()));
    case ColumnType::kNumeric:
      if (value.is_number()) return db::Value{value.get<double>()};
      if (value.is_string()) return ValueFromText(type, value.get<std::string>());
      return std::unexpected(InvalidText("numeric", value.dump()));
    case ColumnType::kBoolean:
      if (value.is_boolean()) return db::Value{int64_t{value.get<bool>() ? 1 : 0}};
      if (value.is_string()) return ParseBoolean(value.get<std::string>());
      return std::unexpected(InvalidText("boolean", value.dump()));
    case ColumnType::kTimestamptz:
    case ColumnType::kDate: {
      if (!value.is_string()) return std::unexpected(InvalidTime(TypeName(type), value.dump()));
      auto t = type == ColumnType::kDate ? NormalizeDate(value.get<std::string>())
                                         : NormalizeTimestamp(value.get<std::string>());
      if (!t) return std::unexpected(t.error());
      return db::Value{*t};
    }
    case ColumnType::kJsonb:
      // A JSON string keeps its quotes here, so the stored text is itself valid JSON.
      return db::Value{value.dump(-1, ' ', false, json::error_handler_t::replace)};
    case ColumnType::kTextArray:
    case ColumnType::kUuidArray:
      if (value.is_array()) return ListValue(type, value);
      if (value.is_string()) return ValueFromText(type, value.get<std::string>());
      return std::unexpected(InvalidText(TypeName(type), value.dump()));
  }
  return std::unexpected(InvalidText(TypeName(type), value.dump()));
}

Result<db::Value> ValueFromText(ColumnType type, std::string_view text) {
  switch (type) {
    case ColumnType::kText:
      return db::Value{std::string(text)};
    case ColumnType::kInteger:
    case ColumnType::kBigint: {
      auto v = ParseInteger(text, type);
      if (!v) return std::unexpected(v.error());
      return CheckIntegerRange(*v, type);
    }
    case ColumnType::kNumeric: {
      double d = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // from_chars also reads "inf" and "nan", so isfinite is needed to refuse them.
      if (ec != std::errc() || p != text.data() + text.size() || text.empty() ||
          !std::isfinite(d)) {
        return std::unexpected(InvalidText("numeric", text));
      }
      return db::Value{d};
    }
    case ColumnType::kBoolean:
      return ParseBoolean(text);
    case ColumnType::kJsonb: {
      json j = ParseJsonInput(text);
      if (j.is_discarded()) return std::unexpected(InvalidText("json", text));
      return db::Value{j.dump(-1, ' ', false, json::error_handler_t::replace)};
    }
    case ColumnType::kTextArray:
    case ColumnType::kUuidArray: {
      // JSON is tried first, then the brace form. "{}" parses as a JSON object, not an array, so
      // it too goes to ParseArrayLiteral and gives an empty list.
      json j = json::parse(text, nullptr, false);
      if (j.is_discarded() || !j.is_array()) {
        auto lit = ParseArrayLiteral(text);
        if (!lit) return std::unexpected(lit.error());
        j = std::move(*lit);
      }
      return ListValue(type, j);
    }
    default:
      // Uuid, timestamptz and date arrive here. ValueFromJson handles these without calling back,
      // so the two functions cannot recurse endlessly; a type added to the enum must keep that
      // true.
      return ValueFromJson(type, json(std::string(text)));
  }
}

// Literals pass through ValueFromJson and can therefore fail like a caller's value; the generated
// defaults are built directly in stored form.
Result<db::Value> DefaultValue(const Column& column, std::string_view uid) {
  switch (column.default_value.kind) {
    case DefaultKind::kNone:
      return db::Value{db::Null{}};
    case DefaultKind::kLiteral:
      return ValueFromJson(column.type, column.default_value.literal);
    case DefaultKind::kGenRandomUuid:
      return db::Value{NewUuid()};
    case DefaultKind::kNow:
      // The first ten characters of the time stamp are its date, so the default is the current day
      // in UTC.
      if (column.type == ColumnType::kDate) return db::Value{NowTimestamp().substr(0, 10)};
      return db::Value{NowTimestamp()};
    case DefaultKind::kAuthUid:
      if (uid.empty()) return db::Value{db::Null{}};
      return db::Value{std::string(uid)};
  }
  return db::Value{db::Null{}};
}

}  // namespace calamo::backend::catalog
