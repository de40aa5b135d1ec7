/*
 * Checks the query and header parsers by feeding them text and comparing what comes back. Parsed
 * trees are turned back into short strings by the Show overloads, so most tests are tables of
 * input and expected text. Operators are shown as the number of their enumerator, which ties the
 * expected strings to the order of the Operator enum: inserting a value in the middle changes
 * them. Refused inputs have tables of their own, some of which also pin the error code and
 * wording.
 */
#include "rest/parse/parser.h"

#include <gtest/gtest.h>

#include "rest/parse/headers.h"

namespace calamo::backend::rest::parse {
namespace {

// A compact rendering of a parsed select list, so cases read as one line each.
std::string Show(const std::vector<SelectItem>& items);

// Each step is printed with its own arrow, so data->a->>b comes back unchanged. Quotes around a
// column name are not restored.
std::string Show(const Field& f) {
  std::string s = f.column;
  for (const auto& step : f.json_path) s += (step.as_text ? "->>" : "->") + step.key;
  return s;
}

// Calls the list overload for an embedding's children, and that one calls back here for each item,
// hence the declaration ahead of both.
std::string Show(const SelectItem& item) {
  std::string s = item.alias.empty() ? "" : item.alias + ":";
  switch (item.kind) {
    case SelectItem::Kind::kStar:
      return s + "*";
    case SelectItem::Kind::kCount:
      return s + "count()";
    case SelectItem::Kind::kField:
      return s + Show(item.field) + (item.cast.empty() ? "" : "::" + item.cast);
    case SelectItem::Kind::kEmbed:
      return s + item.relation + (item.hint.empty() ? "" : "!" + item.hint) +
             (item.inner ? "!inner" : "") + "(" + Show(item.children) + ")";
  }
  return "?";
}

std::string Show(const std::vector<SelectItem>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + Show(items[i]);
  return s;
}

// Negation can sit in two places and is shown differently for each: "not." before a node, " not "
// between a condition's field and operator. List items each follow a bar, so in.(1,2,3) on c reads
// "c 9 [|1|2|3]" and an empty list reads "c 9 []".
std::string Show(const LogicNode& n) {
  std::string s = n.negated ? "not." : "";
  if (n.kind == LogicNode::Kind::kCondition) {
    const auto& c = n.condition;
    s += Show(c.field) + (c.negated ? " not " : " ") + std::to_string(static_cast<int>(c.op)) +
         " [" + c.value;
    for (const auto& v : c.list) s += "|" + v;
    return s + "]";
  }
  s += n.kind == LogicNode::Kind::kAnd ? "and(" : "or(";
  for (size_t i = 0; i < n.children.size(); ++i) s += (i ? ", " : "") + Show(n.children[i]);
  return s + ")";
}

// Most inputs come back as written; the exceptions lose surrounding blanks or quotes. The count in
// comments(count) is still an ordinary field at this stage, as a count item would print "count()".
// Empty text is accepted and renders as nothing.
TEST(ParseSelect, AcceptsTheGrammarSupabaseJsWrites) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*", "*"},
      {"id,title", "id,title"},
      {" id , title ", "id,title"},
      {"name:title", "name:title"},
      {"data->a->>b", "data->a->>b"},
      {"theme:settings->>theme", "theme:settings->>theme"},
      {"data->0->>name-with-dash", "data->0->>name-with-dash"},
      {"position::text", "position::text"},
      {"*,chapters(*)", "*,chapters(*)"},
      {"*,chapters(id,sections(*))", "*,chapters(id,sections(*))"},
      {"parts:chapters!book_id(title)", "parts:chapters!book_id(title)"},
      {"chapters!inner(id)", "chapters!inner(id)"},
      {"people!books_author_id_fkey!inner(name)", "people!books_author_id_fkey!inner(name)"},
      {"*,comments(count)", "*,comments(count)"},
      {"count()", "count()"},
      {"chapters()", "chapters()"},
      {"\"odd name\"", "odd name"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    auto r = ParseSelect(in);
    ASSERT_TRUE(r) << in << ": " << r.error().message << " " << r.error().details;
    EXPECT_EQ(Show(*r), want) << in;
  }
}

// Positions in the messages count from 1: the semicolon of "id;drop" has index 2 and is reported
// at position 3. The message repeats the whole input, while the details name the spot and what was
// expected there.
TEST(ParseSelect, ErrorsPointAtTheOffendingPart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"id,", "unexpected end of input, expecting a column or relation name"},
      {"chapters(id", "unexpected end of input, expecting \",\" or \")\""},
      {"id;drop", "unexpected \";\" at position 3, expecting \",\" or the end"},
      {"a:b:c", "unexpected \":\" at position 4, expecting \",\" or the end"},
      {"data->", "unexpected end of input, expecting a JSON key"},
      {"x!(a)",
       "unexpected \"(\" at position 3, expecting a foreign key, column, inner or left "
       "after '!'"},
      {"...chapters(*)",
       "unexpected \".\" at position 1, expecting a column or relation "
       "(spread embeddings are not supported)"},
  };
  for (const auto& [in, details] : cases) {
    auto r = ParseSelect(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().code, "PGRST100");
    EXPECT_EQ(r.error().message, "failed to parse select parameter (" + in + ")");
    EXPECT_EQ(r.error().details, details) << in;
  }
  // Deep nesting is refused before it can exhaust the stack.
  std::string deep;
  // The brackets balance and the names are valid, so the depth of 40 is the only reason left to
  // refuse this text.
  for (int i = 0; i < 40; ++i) deep += "a(";
  EXPECT_FALSE(ParseSelect(deep + "b" + std::string(40, ')')));
}

// Names are decoded as well as values: data-%3E%3Eg becomes data->>g. Both %20 and '+' become
// blanks, while the stars of a like pattern are kept for the planner to translate.
TEST(ParseQueryString, SortsParametersIntoTheirRoles) {
  auto q = ParseQueryString(
      "select=id,chapters(id)&title=eq.A%20B&data-%3E%3Eg=not.eq.x&chapters.order=position.desc"
      "&chapters.limit=5&limit=10&offset=20&or=(a.eq.1,b.gt.2)&chapters.not.and=(c.is.null)"
      "&on_conflict=user_id,title&columns=a,b&title=like.*x+y*",
      false);
  ASSERT_TRUE(q) << q.error().message << q.error().details;
  // Filters keep the order of the query string, and the two title parameters stay separate
  // entries. The or and and trees count as one filter each.
  ASSERT_EQ(q->filters.size(), 5u);
  EXPECT_EQ(Show(q->filters[0].second), "title 0 [A B]");
  EXPECT_EQ(Show(q->filters[1].second), "data->>g not 0 [x]");
  EXPECT_EQ(Show(q->filters[2].second), "or(a 0 [1], b 2 [2])");
  EXPECT_EQ(q->filters[3].first, (EmbedPath{"chapters"}));
  EXPECT_EQ(Show(q->filters[3].second), "not.and(c 8 [null])");
  EXPECT_EQ(Show(q->filters[4].second), "title 6 [*x y*]");
  ASSERT_EQ(q->orders.size(), 1u);
  EXPECT_EQ(q->orders[0].first, (EmbedPath{"chapters"}));
  EXPECT_TRUE(q->orders[0].second[0].descending);
  // One limit belongs to chapters and one to the top level, so neither replaces the other.
  EXPECT_EQ(q->limits.size(), 2u);
  EXPECT_EQ(q->offsets[0].second, 20);
  EXPECT_EQ(*q->on_conflict, (std::vector<std::string>{"user_id", "title"}));
  EXPECT_EQ(*q->columns, (std::vector<std::string>{"a", "b"}));

  // The same kind of text as a procedure call: limit becomes an argument too, and eq.x is not
  // split into operator and operand. Only select is left out, which makes two arguments of three
  // parameters.
  auto rpc = ParseQueryString("book_id=eq.x&limit=3&select=a", true);
  ASSERT_TRUE(rpc);
  EXPECT_EQ(rpc->arguments.size(), 2u);
  EXPECT_EQ(rpc->arguments[0].second, "eq.x");
  // An invalid percent escape fails the whole query string.
  EXPECT_FALSE(ParseQueryString("a=%zz", false));
}

// Only the dot after the operator separates, so eq.a.b has the operand a.b, and an empty operand
// is valid. The words after is come back in lower case. Inside a list, quotes protect commas and a
// backslash protects a quote.
TEST(ParseFilter, OperatorsAndOperands) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"eq.5", "c 0 [5]"},
      {"eq.", "c 0 []"},
      {"eq.a.b", "c 0 [a.b]"},
      {"not.neq.x", "c not 1 [x]"},
      {"gte.2024-01-01T00:00:00+00:00", "c 3 [2024-01-01T00:00:00+00:00]"},
      {"is.NULL", "c 8 [null]"},
      {"is.not_null", "c 8 [not_null]"},
      {"in.(1,2,3)", "c 9 [|1|2|3]"},
      {"in.()", "c 9 []"},
      {"in.(\"a,b\",\"c\\\"d\",e)", "c 9 [|a,b|c\"d|e]"},
      {"cs.{a,b}", "c 10 [{a,b}]"},
      {"fts(english).word", "c 13 [word]"},
  };
  for (const auto& [in, want] : cases) {
    auto r = ParseFilter(Field{"c", {}}, in);
    ASSERT_TRUE(r) << in << ": " << r.error().details;
    // A default node is enough to reuse Show, which needs its kind to be a condition and its
    // negated flag to be false.
    LogicNode n;
    n.condition = *r;
    EXPECT_EQ(Show(n), want) << in;
  }
  // In turn: no dot, an unknown operator, the same after not, a word is does not take, an unclosed
  // list, a list without brackets, a language on an operator that takes none, and an unclosed
  // language.
  for (const std::string bad :
       {"eq", "eqx.1", "not.x.1", "is.maybe", "in.(1,2", "in.1", "eq(english).x", "fts(.x"}) {
    auto r = ParseFilter(Field{"c", {}}, bad);
    EXPECT_FALSE(r) << bad;
  }
}

// The caller says whether the outer node is an or; the text holds just the bracketed list. Commas
// inside quotes, braces or inner brackets do not split it.
TEST(ParseLogicTree, NestsAndQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(a.eq.1)", "or(a 0 [1])"},
      {"(a.eq.1,b.not.is.null)", "or(a 0 [1], b not 8 [null])"},
      {"(a.eq.1,and(b.gt.2,or(c.lt.3,not.and(d.eq.4))))",
       "or(a 0 [1], and(b 2 [2], or(c 4 [3], not.and(d 0 [4]))))"},
      {"(name.eq.\"a, b (c)\")", "or(name 0 [a, b (c)])"},
      {"(tags.cs.{a,b},id.in.(1,2))", "or(tags 10 [{a,b}], id 9 [|1|2])"},
      {"(data->>x.eq.1)", "or(data->>x 0 [1])"},
  };
  for (const auto& [in, want] : cases) {
    auto r = ParseLogicTree(true, false, in);
    ASSERT_TRUE(r) << in << ": " << r.error().details;
    EXPECT_EQ(Show(*r), want) << in;
  }
  for (const std::string bad :
       {"a.eq.1", "(a.eq.1", "(a.eq.1,)", "(a)", "(\"a.eq.1)", "(and(a.eq.1)", "(a.eqq.1)"}) {
    auto r = ParseLogicTree(true, false, bad);
    EXPECT_FALSE(r) << bad;
    // EXPECT_FALSE lets the test go on after a failure, so the error is read only when there is
    // one.
    if (!r) {
      EXPECT_EQ(r.error().code, "PGRST100");
    }
  }
}

TEST(ParseOrder, ColumnsDirectionsAndNulls) {
  auto r = ParseOrder("a,b.desc,c.asc.nullsfirst,data->>x.desc.nullslast");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4u);
  EXPECT_FALSE((*r)[0].descending);
  EXPECT_TRUE((*r)[1].descending);
  EXPECT_EQ((*r)[2].nulls, OrderTerm::Nulls::kFirst);
  EXPECT_EQ(Show((*r)[3].field), "data->>x");
  EXPECT_EQ((*r)[3].nulls, OrderTerm::Nulls::kLast);
  // Unlike a select list, an empty order is an error.
  for (const std::string bad : {"", "a.up", "a,", "a;b", "a.desc.desc.x"}) {
    EXPECT_FALSE(ParseOrder(bad)) << bad;
  }
}

TEST(ParseHeaders, PreferRangeAccept) {
  auto p = ParsePrefer(
      "return=representation, count=exact,resolution=merge-duplicates,"
      "missing=default, tx=commit");
  EXPECT_EQ(p.return_kind, Preferences::Return::kRepresentation);
  EXPECT_TRUE(p.count);
  EXPECT_EQ(p.resolution, Preferences::Resolution::kMergeDuplicates);
  EXPECT_TRUE(p.missing_default);
  EXPECT_FALSE(ParsePrefer("").return_kind.has_value());

  // Both ends of a range are included, so 10-19 gives offset 10 and limit 19 - 10 + 1 = 10. With
  // the end left open there is no limit.
  auto r = ParseRange("10-19");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->offset, 10);
  EXPECT_EQ(*r->limit, 10);
  EXPECT_FALSE(ParseRange("5-")->limit.has_value());
  // Not a number, an end before its start, no start, and one part too many.
  for (const std::string bad : {"x", "9-1", "-3", "1-2-3"}) {
    auto e = ParseRange(bad);
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().http_status, 416);
    EXPECT_EQ(e.error().code, "PGRST103");
  }
  EXPECT_TRUE(WantsSingleObject("application/vnd.pgrst.object+json"));
  EXPECT_FALSE(WantsSingleObject("application/json"));
}

}  // namespace
}  // namespace calamo::backend::rest::parse
