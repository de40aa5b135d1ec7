// The PostgREST query grammar as supabase-js writes it: the select list with embeddings, filters
// with not. and and()/or() trees, order, limit/offset, on_conflict and columns, each possibly
// scoped to an embedded resource (books.order=...). Pure functions over strings.
#pragma once

#include <string_view>

#include "rest/parse/ast.h"
#include "rest/parse/parsed.h"

namespace calamo::backend::rest::parse {

// The raw query string (still percent-encoded, '+' meaning a blank). For procedures
// (`procedure` true) every parameter but `select` is an argument, kept as text.
Parsed<QueryParams> ParseQueryString(std::string_view raw, bool procedure);

// The parts, exposed for tests and the fuzz target. Inputs are percent-decoded.
Parsed<std::vector<SelectItem>> ParseSelect(std::string_view text);
Parsed<Condition> ParseFilter(const Field& field, std::string_view text);
Parsed<LogicNode> ParseLogicTree(bool is_or, bool negated, std::string_view text);
Parsed<std::vector<OrderTerm>> ParseOrder(std::string_view text);
Parsed<Field> ParseField(std::string_view text);

}  // namespace calamo::backend::rest::parse
