/*
 * Turns the raw query string into a QueryParams or the first ParseError met. ParseQueryString
 * splits and decodes the pairs, picks a parser by the key and stores filters, orders, limits and
 * offsets with their embedding path. The parsers of structured values walk a Cursor from left to
 * right; helpers with an error argument fill it before they return false, and the public functions
 * wrap the outcome in a Parsed. Select lists and logic trees recurse, both bounded by kMaxDepth.
 * Names are checked for spelling alone, and no state outlives a call.
 */
#include "rest/parse/parser.h"

#include <charconv>
#include <string>

namespace calamo::backend::rest::parse {
namespace {

constexpr size_t kMaxDepth = 16;  // nesting of embeddings and logic trees

std::string Shown(std::string_view text) {
  // Error messages quote the input; long inputs are cut so an answer stays small.
  if (text.size() > 200) return std::string(text.substr(0, 200)) + "...";
  return std::string(text);
}

// `pos` counts from 0 and the text from 1: pos 2 in 12a gives unexpected "a" at position 3. A pos
// at or past the end reads as end of input, which callers use by passing the text's size.
ParseError Error(std::string_view what, std::string_view text, size_t pos,
                 std::string_view expecting) {
  ParseError e;
  e.message = "failed to parse " + std::string(what) + " (" + Shown(text) + ")";
  if (pos >= text.size()) {
    e.details = "unexpected end of input";
  } else {
    e.details =
        "unexpected \"" + std::string(1, text[pos]) + "\" at position " + std::to_string(pos + 1);
  }
  if (!expecting.empty()) e.details += ", expecting " + std::string(expecting);
  return e;
}

bool IsNameChar(char c) {
  // Bytes from 0x80 up are parts of UTF-8 sequences and pass without being validated. The cast is
  // needed because char may be signed, which would make them negative.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// A cursor over one parameter's text; `what` names it in errors.
class Cursor {
 public:
  // Both views are kept, not copied, so the characters behind them must outlive the cursor. pos_
  // has to stay at or below the text's size, since substr throws beyond it.
  Cursor(std::string_view text, std::string_view what) : text_(text), what_(what) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Gives a null character past the end, so callers can test the next characters without asking
  // AtEnd first.
  char Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  // Moves only on a full match, so alternatives can be tried in turn without a rewind.
  bool Consume(std::string_view s) {
    if (text_.substr(pos_, s.size()) == s) {
      pos_ += s.size();
      return true;
    }
    return false;
  }
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n')) ++pos_;
  }
  size_t pos() const { return pos_; }
  void set_pos(size_t p) { pos_ = p; }
  std::string_view Rest() const { return text_.substr(pos_); }
  ParseError Fail(std::string_view expecting) const { return Error(what_, text_, pos_, expecting); }

  // A name, or a double-quoted name with \" and \\ escapes.
  bool Name(std::string& out) {
    // A failed read leaves the cursor where it was, so the error points at the start of the name;
    // `out` may then hold a partial name.
    out.clear();
    if (Peek() == '"') {
      size_t p = pos_ + 1;
      while (p < text_.size() && text_[p] != '"') {
        // Skips the backslash and takes the next character as it is, so an escaped quote does not
        // end the name.
        if (text_[p] == '\\' && p + 1 < text_.size()) ++p;
        out.push_back(text_[p++]);
      }
      // An unclosed quote and an empty quoted name both count as no name.
      if (p >= text_.size() || out.empty()) return false;
      pos_ = p + 1;
      return true;
    }
    while (!AtEnd() && IsNameChar(Peek())) out.push_back(text_[pos_++]);
    return !out.empty();
  }

  // A JSON key after an arrow: a name that may also hold '-' (not as part of "->") and blanks.
  bool JsonKey(std::string& out) {
    if (Peek() == '"') return Name(out);
    out.clear();
    while (!AtEnd()) {
      const char c = Peek();
      // Looking one character ahead keeps last-login and -1 whole, while a->b ends the key at a.
      if (IsNameChar(c) || c == ' ' || (c == '-' && Peek(1) != '>')) {
        out.push_back(c);
        ++pos_;
      } else {
        break;
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return !out.empty();
  }

 private:
  std::string_view text_;
  std::string_view what_;
  size_t pos_ = 0;
};

bool ParseFieldAt(Cursor& c, Field& field, ParseError& error) {
  if (!c.Name(field.column)) {
    error = c.Fail("a column name");
    return false;
  }
  field.json_path.clear();
  while (c.Peek() == '-' && c.Peek(1) == '>') {
    JsonStep step;
    // The longer arrow is tried first, because "->" also matches the start of "->>" and would
    // leave a stray '>' in front of the key.
    step.as_text = c.Consume("->>");
    if (!step.as_text) c.Consume("->");
    // Kept for the error below: a key that was read but then refused has already moved the cursor
    // past itself.
    const size_t key_pos = c.pos();
    if (!c.JsonKey(step.key) || step.key.find('"') != std::string::npos) {
      // A double quote cannot be spelled in the JSON path the key becomes.
      c.set_pos(step.key.empty() ? c.pos() : key_pos);
      error = c.Fail("a JSON key");
      return false;
    }
    field.json_path.push_back(std::move(step));
  }
  return true;
}

bool ParseSelectList(Cursor& c, std::vector<SelectItem>& items, size_t depth, ParseError& error);

// Reads ahead and rewinds: the first name is an alias only if a single ':' follows it, and the
// character after the next name tells an embedding from a field. In total:amount::text the alias
// is total, the column amount and the cast text.
bool ParseSelectItem(Cursor& c, SelectItem& item, size_t depth, ParseError& error) {
  c.SkipBlanks();
  if (c.Consume("*")) {
    item.kind = SelectItem::Kind::kStar;
    return true;
  }
  if (c.Peek() == '.' && c.Peek(1) == '.') {
    error = c.Fail("a column or relation (spread embeddings are not supported)");
    return false;
  }
  const size_t start = c.pos();
  std::string first;
  if (!c.Name(first)) {
    error = c.Fail("a column or relation name");
    return false;
  }
  // "alias:" but not "col::cast".
  if (c.Peek() == ':' && c.Peek(1) != ':') {
    c.Consume(":");
    item.alias = first;
    c.SkipBlanks();
  } else {
    c.set_pos(start);
  }
  // Remembered so that ParseFieldAt can read a plain field again from its start, JSON path
  // included.
  const size_t name_pos = c.pos();
  std::string name;
  if (!c.Name(name)) {
    error = c.Fail("a column or relation name");
    return false;
  }
  if (c.Peek() == '!' || c.Peek() == '(') {
    // Only an empty pair of parentheses makes a count; count(id) is taken as an embedding of a
    // relation named count. An alias read above is kept.
    if (name == "count" && c.Peek() == '(' && c.Peek(1) == ')') {
      c.Consume("()");
      item.kind = SelectItem::Kind::kCount;
      return true;
    }
    item.kind = SelectItem::Kind::kEmbed;
    item.relation = name;
    // Hint and join word may come in either order, as in !inner!author_id or !author_id!inner. The
    // last of inner and left wins, but a second hint is an error.
    while (c.Consume("!")) {
      std::string h;
      if (!c.Name(h)) {
        error = c.Fail("a foreign key, column, inner or left after '!'");
        return false;
      }
      if (h == "inner") {
        item.inner = true;
      } else if (h == "left") {
        item.inner = false;
      } else if (item.hint.empty()) {
        item.hint = h;
      } else {
        error = c.Fail("one hint only");
        return false;
      }
    }
    if (!c.Consume("(")) {
      error = c.Fail("\"(\"");
      return false;
    }
    // Checked before the recursion, which bounds the stack: sixteen embeddings may nest and the
    // seventeenth is refused.
    if (depth + 1 > kMaxDepth) {
      error = c.Fail("less nesting");
      return false;
    }
    c.SkipBlanks();
    // Empty parentheses are allowed and leave children empty.
    if (c.Peek() != ')') {
      if (!ParseSelectList(c, item.children, depth + 1, error)) return false;
    }
    c.SkipBlanks();
    if (!c.Consume(")")) {
      error = c.Fail("\",\" or \")\"");
      return false;
    }
    return true;
  }
  c.set_pos(name_pos);
  item.kind = SelectItem::Kind::kField;
  if (!ParseFieldAt(c, item.field, error)) return false;
  if (c.Consume("::")) {
    if (!c.Name(item.cast)) {
      error = c.Fail("a type name");
      return false;
    }
  }
  return true;
}

// Stops at the first character that is not a comma and leaves it to the caller, which expects ')'
// inside an embedding and the end at the top level. A comma must be followed by another item, so a
// trailing one fails.
bool ParseSelectList(Cursor& c, std::vector<SelectItem>& items, size_t depth, ParseError& error) {
  for (;;) {
    SelectItem item;
    if (!ParseSelectItem(c, item, depth, error)) return false;
    items.push_back(std::move(item));
    c.SkipBlanks();
    if (!c.Consume(",")) return true;
  }
}

struct OperatorName {
  std::string_view name;
  Operator op;
};
// The order carries no weight: a name counts only when '.' or '(' follows it, so gt does not match
// gte.5.
constexpr OperatorName kOperators[] = {
    {"eq", Operator::kEq},       {"neq", Operator::kNeq},     {"gte", Operator::kGte},
    {"gt", Operator::kGt},       {"lte", Operator::kLte},     {"lt", Operator::kLt},
    {"like", Operator::kLike},   {"ilike", Operator::kIlike}, {"is", Operator::kIs},
    {"in", Operator::kIn},       {"cs", Operator::kCs},       {"cd", Operator::kCd},
    {"ov", Operator::kOv},       {"fts", Operator::kFts},     {"plfts", Operator::kPlfts},
    {"phfts", Operator::kPhfts}, {"wfts", Operator::kWfts},
};
constexpr std::string_view kOperatorList =
    "operator (eq, neq, gt, gte, lt, lte, like, ilike, is, in, cs, cd, ov, fts, plfts, phfts, "
    "wfts)";

// "(a,b,\"c,d\")" into its items; quotes protect commas and parentheses.
bool ParseInList(Cursor& c, std::vector<std::string>& out, ParseError& error) {
  if (!c.Consume("(")) {
    error = c.Fail("\"(\"");
    return false;
  }
  // () is an empty list, but (,) holds two empty strings, since a comma always separates two
  // items.
  if (c.Consume(")")) return true;
  for (;;) {
    std::string item;
    if (c.Peek() == '"') {
      c.Consume("\"");
      for (;;) {
        if (c.AtEnd()) {
          error = c.Fail("a closing quote");
          return false;
        }
        char ch = c.Peek();
        c.set_pos(c.pos() + 1);
        // Tested before the escape is resolved, so only an unescaped quote ends the item.
        if (ch == '"') break;
        if (ch == '\\' && !c.AtEnd()) {
          ch = c.Peek();
          c.set_pos(c.pos() + 1);
        }
        item.push_back(ch);
      }
    } else {
      // An unquoted item runs to the next comma or ')' with its blanks kept.
      while (!c.AtEnd() && c.Peek() != ',' && c.Peek() != ')') {
        item.push_back(c.Peek());
        c.set_pos(c.pos() + 1);
      }
    }
    out.push_back(std::move(item));
    if (c.Consume(",")) continue;
    if (c.Consume(")")) return true;
    error = c.Fail("\",\" or \")\"");
    return false;
  }
}

// "[not.]op[(language)].value" after a field; in a logic tree the value may be quoted.
bool ParseOperation(Cursor& c, Condition& cond, bool in_tree, ParseError& error) {
  // The flag is set here but never cleared, so `cond` has to arrive with its defaults.
  if (c.Consume("not.")) cond.negated = true;
  bool found = false;
  for (const auto& o : kOperators) {
    const size_t save = c.pos();
    if (c.Consume(o.name) && (c.Peek() == '.' || c.Peek() == '(')) {
      cond.op = o.op;
      found = true;
      break;
    }
    c.set_pos(save);
  }
  if (!found) {
    // Each failed try has rewound the cursor, so the error points at the start of the operator.
    error = c.Fail(cond.negated ? kOperatorList : std::string_view("\"not\" or an operator"));
    if (!cond.negated) error.details += " " + std::string(kOperatorList.substr(8));
    return false;
  }
  const bool fts = cond.op == Operator::kFts || cond.op == Operator::kPlfts ||
                   cond.op == Operator::kPhfts || cond.op == Operator::kWfts;
  // The search above lets '(' through for every operator, so eq(x) is turned away here, while
  // fts(english).cat stores english as the language.
  if (c.Peek() == '(') {
    if (!fts) {
      error = c.Fail("\".\"");
      return false;
    }
    c.Consume("(");
    if (!c.Name(cond.language) || !c.Consume(")")) {
      error = c.Fail("a text search configuration and \")\"");
      return false;
    }
  }
  if (!c.Consume(".")) {
    error = c.Fail("\".\"");
    return false;
  }
  if (cond.op == Operator::kIn) {
    if (!ParseInList(c, cond.list, error)) return false;
    // Nothing may follow the list: in.(1,2)x is an error.
    if (!c.AtEnd()) {
      error = c.Fail("the end of the list");
      return false;
    }
    return true;
  }
  // The operand is the whole rest, dots included, so eq.1.5 has the value 1.5. Inside a tree,
  // SplitTopLevel has already cut the text at the end of this item.
  std::string value(c.Rest());
  // In a tree, quotes shield commas and parentheses and are taken off here; in a plain filter they
  // are part of the value.
  if (in_tree && value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string unquoted;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      // The bound keeps the closing quote out of reach: a backslash right before it stays a plain
      // character.
      if (value[i] == '\\' && i + 2 < value.size()) ++i;
      unquoted.push_back(value[i]);
    }
    value = std::move(unquoted);
  }
  // Leaves the cursor at the end, which is why ParseFilter needs no check for leftover text.
  c.set_pos(c.pos() + c.Rest().size());
  if (cond.op == Operator::kIs) {
    // The keyword is accepted in upper or lower case and stored in lower case, so is.NULL yields
    // null.
    std::string lower;
    for (char ch : value) lower.push_back(static_cast<char>(std::tolower(ch)));
    if (lower != "null" && lower != "true" && lower != "false" && lower != "unknown" &&
        lower != "not_null") {
      error = Error("filter", value, 0, "null, not_null, true, false or unknown");
      return false;
    }
    value = lower;
  }
  cond.value = std::move(value);
  return true;
}

// Splits the inside of a logic tree at commas that are outside quotes, parentheses and braces.
bool SplitTopLevel(std::string_view text, std::vector<std::string_view>& parts) {
  // One counter serves all three kinds of bracket. In a.eq.1,or(b.eq.2,c.eq.3) the second comma is
  // met at depth 1, so two parts come out.
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      // Steps over the escaped character, so an escaped quote does not end the quoted stretch.
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        quoted = false;
      }
      continue;
    }
    if (ch == '"') {
      quoted = true;
    } else if (ch == '(' || ch == '{' || ch == '[') {
      ++depth;
    } else if (ch == ')' || ch == '}' || ch == ']') {
      // A closer came before its opener: (a)(b) without its outer characters is a)(b, which stops
      // here.
      if (--depth < 0) return false;
    } else if (ch == ',' && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted || depth != 0) return false;
  // Added even when empty, so empty text or a trailing comma yields an empty part, which ParseTree
  // refuses.
  parts.push_back(text.substr(start));
  return true;
}

bool ParseTree(std::string_view whole, std::string_view inner, bool is_or, bool negated,
               size_t depth, LogicNode& node, ParseError& error);

// Reads one element of a tree: a nested or(...) or and(...), possibly after not., and otherwise a
// condition such as a.eq.1. `whole` is the full parameter and serves error messages alone.
bool ParseTreeItem(std::string_view whole, std::string_view item, size_t depth, LogicNode& node,
                   ParseError& error) {
  Cursor c(item, "logic tree");
  bool negated = c.Consume("not.");
  for (const auto& [word, is_or] : {std::pair{"or(", true}, std::pair{"and(", false}}) {
    if (c.Consume(word)) {
      if (item.back() != ')') {
        error = Error("logic tree", whole, whole.size(), "\")\"");
        return false;
      }
      // For or(a.eq.1) the length is 10 - 3 - 1 = 6, which leaves a.eq.1. It cannot drop below
      // zero, because the word ends in '(' and the item in ')'.
      std::string_view inner = item.substr(c.pos(), item.size() - c.pos() - 1);
      return ParseTree(whole, inner, is_or, negated, depth + 1, node, error);
    }
  }
  // A leading not. without a group after it is read again as a column named not. Conditions carry
  // their negation after the column, as in a.not.eq.1.
  c.set_pos(0);
  node.kind = LogicNode::Kind::kCondition;
  if (!ParseFieldAt(c, node.condition.field, error) || !c.Consume(".")) {
    // A failed ParseFieldAt has already filled the error, so an empty message means that the '.'
    // was missing.
    if (error.message.empty()) error = c.Fail("\".\"");
    error.message = "failed to parse logic tree (" + Shown(whole) + ")";
    return false;
  }
  if (!ParseOperation(c, node.condition, true, error)) {
    error.message = "failed to parse logic tree (" + Shown(whole) + ")";
    return false;
  }
  return true;
}

bool ParseTree(std::string_view whole, std::string_view inner, bool is_or, bool negated,
               size_t depth, LogicNode& node, ParseError& error) {
  // ParseLogicTree starts at 0, so sixteen further groups may nest inside the outermost one.
  if (depth > kMaxDepth) {
    error = Error("logic tree", whole, 0, "less nesting");
    return false;
  }
  node.kind = is_or ? LogicNode::Kind::kOr : LogicNode::Kind::kAnd;
  node.negated = negated;
  std::vector<std::string_view> parts;
  if (!SplitTopLevel(inner, parts)) {
    error = Error("logic tree", whole, whole.size(), "balanced quotes and parentheses");
    return false;
  }
  // Leading blanks go, so a.eq.1, b.eq.2 works; trailing ones stay in the part.
  for (auto part : parts) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.empty()) {
      error = Error("logic tree", whole, 0, "a filter between the commas");
      return false;
    }
    LogicNode child;
    if (!ParseTreeItem(whole, part, depth, child, error)) return false;
    node.children.push_back(std::move(child));
  }
  return true;
}

// from_chars takes neither blanks nor a plus sign, and values beyond int64_t fail. It may stop
// early, so the end is compared: for 12a the error points at the a.
Parsed<int64_t> ParseCount(std::string_view what, std::string_view text) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0) {
    return Error(what, text, ec == std::errc() ? size_t(p - text.data()) : 0,
                 "a non-negative integer");
  }
  return v;
}

// Empty segments are kept: a..b gives a, an empty string and b.
std::vector<std::string> SplitDots(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    out.emplace_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %41 gives 4 * 16 + 1 = 65, the letter A. A '%' without two hex digits after it, or cut off by
// the end, returns false and leaves `out` incomplete.
bool Decode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out.push_back(' ');
    } else if (in[i] == '%') {
      const int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
      const int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return true;
}

// Splits "a=1&b=2" into decoded pairs, '+' meaning a blank as URLSearchParams writes it.
// Hand-written rather than Boost.URL's parser because clients (curl, browsers' address bar)
// send characters such as '{', '"' and '>' unencoded, which a strict RFC 3986 parser refuses
// and PostgREST accepts.
bool SplitQuery(std::string_view raw, std::vector<std::pair<std::string, std::string>>& out) {
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    std::string_view item = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    std::string key, value;
    // Decoding comes after splitting, so an encoded %26 or %3D stays data. Only the first '='
    // divides the item, and a key without one gets an empty value.
    if (!Decode(item.substr(0, eq), key)) return false;
    if (eq != std::string_view::npos && !Decode(item.substr(eq + 1), value)) return false;
    out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

// Asks for a name at the start and after each comma, so empty text and a trailing comma are
// errors.
Parsed<std::vector<std::string>> ParseNameList(std::string_view what, std::string_view text) {
  std::vector<std::string> out;
  Cursor c(text, what);
  for (;;) {
    c.SkipBlanks();
    std::string n;
    if (!c.Name(n)) return c.Fail("a column name");
    out.push_back(std::move(n));
    c.SkipBlanks();
    if (c.AtEnd()) return out;
    if (!c.Consume(",")) return c.Fail("\",\"");
  }
}

}  // namespace

// The text must be used up, so a.b fails at the dot; an embedding path has to be cut off
// beforehand.
Parsed<Field> ParseField(std::string_view text) {
  Cursor c(text, "column");
  Field f;
  ParseError error;
  if (!ParseFieldAt(c, f, error)) return error;
  if (!c.AtEnd()) return c.Fail("\"->\" or the end");
  return f;
}

Parsed<std::vector<SelectItem>> ParseSelect(std::string_view text) {
  Cursor c(text, "select parameter");
  std::vector<SelectItem> items;
  ParseError error;
  c.SkipBlanks();
  if (c.AtEnd()) return items;  // select= means no columns
  if (!ParseSelectList(c, items, 0, error)) return error;
  c.SkipBlanks();
  if (!c.AtEnd()) return c.Fail("\",\" or the end");
  return items;
}

// Reads the value side alone; the field comes from the key, which the caller has parsed first.
Parsed<Condition> ParseFilter(const Field& field, std::string_view text) {
  Cursor c(text, "filter");
  Condition cond;
  cond.field = field;
  ParseError error;
  if (!ParseOperation(c, cond, false, error)) return error;
  return cond;
}

// `text` is the value with its outer parentheses, as in (a.eq.1,b.eq.2), while or, and and not
// come from the key. () passes the first check but fails in ParseTree, because its single part is
// empty.
Parsed<LogicNode> ParseLogicTree(bool is_or, bool negated, std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    return Error("logic tree", text, text.empty() || text.front() != '(' ? 0 : text.size(),
                 text.empty() || text.front() != '(' ? "\"(\"" : "\")\"");
  }
  LogicNode node;
  ParseError error;
  if (!ParseTree(text, text.substr(1, text.size() - 2), is_or, negated, 0, node, error)) {
    return error;
  }
  return node;
}

Parsed<std::vector<OrderTerm>> ParseOrder(std::string_view text) {
  std::vector<OrderTerm> out;
  Cursor c(text, "order");
  ParseError error;
  for (;;) {
    OrderTerm t;
    c.SkipBlanks();
    if (!ParseFieldAt(c, t.field, error)) return error;
    // Direction and null placement may come in either order, as in age.desc.nullslast, and the
    // last of each kind wins. In age.ascx the x is left over and fails at the comma test below.
    while (c.Consume(".")) {
      if (c.Consume("asc")) {
        t.descending = false;
      } else if (c.Consume("desc")) {
        t.descending = true;
      } else if (c.Consume("nullsfirst")) {
        t.nulls = OrderTerm::Nulls::kFirst;
      } else if (c.Consume("nullslast")) {
        t.nulls = OrderTerm::Nulls::kLast;
      } else {
        return c.Fail("asc, desc, nullsfirst or nullslast");
      }
    }
    out.push_back(std::move(t));
    c.SkipBlanks();
    if (c.AtEnd()) return out;
    if (!c.Consume(",")) return c.Fail("\",\" or \".\"");
  }
}

// A repeated select, columns or on_conflict replaces the earlier one, while filters, orders,
// limits and offsets are appended in query order. The first error ends the parse.
Parsed<QueryParams> ParseQueryString(std::string_view raw, bool procedure) {
  QueryParams q;
  std::vector<std::pair<std::string, std::string>> params;
  if (!SplitQuery(raw, params)) {
    ParseError e;
    e.message = "failed to parse the query string";
    e.details = "it holds a '%' that does not start a percent-encoded byte";
    return e;
  }
  for (const auto& [key, value] : params) {
    if (key.empty()) continue;
    if (key == "select") {
      auto s = ParseSelect(value);
      if (!s) return s.error();
      q.select = std::move(*s);
      continue;
    }
    if (key == "on_conflict" || key == "columns") {
      auto names = ParseNameList(key == "columns" ? "columns" : "on_conflict", value);
      if (!names) return names.error();
      (key == "columns" ? q.columns : q.on_conflict) = std::move(*names);
      continue;
    }
    // select, columns and on_conflict were handled above and keep their meaning for a procedure,
    // whereas limit or order becomes an argument.
    if (procedure) {
      // A procedure's answer is its own JSON, so every other parameter is an argument.
      q.arguments.emplace_back(key, value);
      continue;
    }
    // Reserved words, possibly after an embedding path: books.chapters.order=...
    std::string_view k = key;
    std::string_view prefix;
    std::string_view word = k;
    // With an arrow in the key, a later dot may belong to a quoted JSON key, so such a key is not
    // searched for reserved words.
    if (const size_t arrow = k.find("->"); arrow == std::string_view::npos) {
      if (const size_t dot = k.rfind('.'); dot != std::string_view::npos) {
        prefix = k.substr(0, dot);
        word = k.substr(dot + 1);
      }
    }
    bool negated = false;
    // The not stands between path and word: books.not.or has the prefix books.not, and dropping
    // the four characters of .not leaves books.
    if ((word == "or" || word == "and") && (prefix == "not" || prefix.ends_with(".not"))) {
      negated = true;
      prefix = prefix == "not" ? std::string_view() : prefix.substr(0, prefix.size() - 4);
    }
    EmbedPath path;
    // SplitDots would turn an empty prefix into one empty segment, which is not the top-level
    // path.
    if (!prefix.empty()) path = SplitDots(prefix);
    // These words win over columns of the same name; a key in double quotes, such as "limit",
    // still reaches the filter branch below.
    if (word == "order" || word == "limit" || word == "offset" || word == "or" || word == "and") {
      for (const auto& seg : path) {
        if (seg.empty()) return Error("embedding path", key, 0, "a relation name");
      }
      if (word == "order") {
        auto o = ParseOrder(value);
        if (!o) return o.error();
        q.orders.emplace_back(std::move(path), std::move(*o));
      } else if (word == "limit" || word == "offset") {
        auto n = ParseCount(word, value);
        if (!n) return n.error();
        (word == "limit" ? q.limits : q.offsets).emplace_back(std::move(path), *n);
      } else {
        auto tree = ParseLogicTree(word == "or", negated, value);
        if (!tree) return tree.error();
        q.filters.emplace_back(std::move(path), std::move(*tree));
      }
      continue;
    }
    // A filter: [path.]column[->json...]=op.value
    const size_t arrow = k.find("->");
    // The path is looked for before the arrow only: books.data->>a gives the path books and the
    // column text data->>a.
    std::string_view head = k.substr(0, arrow);
    const size_t dot = head.rfind('.');
    std::string_view column_text = k;
    if (dot != std::string_view::npos) {
      path = SplitDots(head.substr(0, dot));
      column_text = k.substr(dot + 1);
    } else {
      path.clear();
    }
    auto field = ParseField(column_text);
    if (!field) {
      ParseError e = field.error();
      // ParseField saw the column text alone, so the message is replaced to show the whole pair,
      // while the details are kept.
      e.message = "failed to parse filter (" + Shown(key) + "=" + Shown(value) + ")";
      return e;
    }
    auto cond = ParseFilter(*field, value);
    if (!cond) return cond.error();
    LogicNode node;
    // A not. in the value is recorded in the condition, so the node's own flag stays false here.
    node.kind = LogicNode::Kind::kCondition;
    node.condition = std::move(*cond);
    q.filters.emplace_back(std::move(path), std::move(node));
  }
  return q;
}

}  // namespace calamo::backend::rest::parse
