// Turns a parsed request into a plan: every name checked against the catalog (unknown ones
// answer PostgREST's codes), every value converted to its column's stored form.
#pragma once

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "common/result.h"
#include "rest/parse/ast.h"
#include "rest/parse/headers.h"
#include "rest/parse/parsed.h"
#include "rest/plan/plan.h"

namespace calamo::backend::rest::plan {

// The PGRST error of a parse failure.
Error FromParseError(const parse::ParseError& error);

// The rows, members and embeddings a GET (or a write's representation) returns, with the
// filters, order and limits of every level. `range` is the Range header's, if any. For a
// write's representation (`for_write`) only the embeddings' parameters apply: the top-level
// ones chose the rows written.
Result<ReadPlan> PlanRead(const catalog::Catalog& catalog, const catalog::Table& table,
                          const parse::QueryParams& query,
                          const std::optional<parse::RowRange>& range, bool for_write);

Result<InsertPlan> PlanInsert(const catalog::Table& table, const parse::QueryParams& query,
                              const parse::Preferences& prefer, const nlohmann::json& body,
                              const Access& access);

Result<UpdatePlan> PlanUpdate(const catalog::Catalog& catalog, const catalog::Table& table,
                              const parse::QueryParams& query, const nlohmann::json& body);

Result<DeletePlan> PlanDelete(const catalog::Catalog& catalog, const catalog::Table& table,
                              const parse::QueryParams& query);

}  // namespace calamo::backend::rest::plan
