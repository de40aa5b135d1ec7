// Renders plans into SQL for one database. Pure functions: a plan and the caller's access in,
// statement text and its bound parameters out. Values only ever travel as parameters;
// identifiers only pass catalog::QuoteIdentifier.
//
// Both engines take the same plans; render.cc lists where their SQL differs (JSON building,
// paths and lists, patterns, booleans, untyped parameters).
//
// The statements of a request (each produces its answer in one row):
//   read:    RenderRead          -> (body JSON array, row count, total or NULL)
//   insert:  RenderInsert        -> RETURNING rowid per row, in the order given
//            RenderWritten       -> (body, row count, rows failing the policy check)
//   update:  RenderUpdate        -> RETURNING rowid; then RenderWritten
//   delete:  RenderDelete        -> RETURNING rowid (return=minimal), or
//            RenderTargetRowids, RenderWritten, RenderDeleteRowids (return=representation: the
//            body is built before the rows go)
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "db/database.h"
#include "rest/plan/plan.h"

namespace calamo::backend::rest::sql {

struct Statement {
  std::string sql;
  std::vector<db::Value> params;
};

Statement RenderRead(const plan::ReadPlan& plan, const plan::Access& access, db::Dialect dialect);

// The written rows (rowids: a JSON array, in answer order) as the read plan shapes them, and
// how many of them fail `check_op`'s policy check (plus the select policy when `visible` is
// set, because rows handed back must be readable). Without `with_body` only the check runs.
Statement RenderWritten(const plan::ReadPlan& plan, const plan::Access& access,
                        catalog::Operation check_op, bool visible, bool with_body,
                        const std::string& rowids, db::Dialect dialect);

Statement RenderInsert(const plan::InsertPlan& plan, const plan::Access& access,
                       db::Dialect dialect);
Statement RenderUpdate(const plan::UpdatePlan& plan, const plan::Access& access,
                       db::Dialect dialect);
Statement RenderDelete(const plan::DeletePlan& plan, const plan::Access& access,
                       db::Dialect dialect);
// One row: the JSON array of the rowids a delete would remove.
Statement RenderTargetRowids(const plan::DeletePlan& plan, const plan::Access& access,
                             db::Dialect dialect);
Statement RenderDeleteRowids(const catalog::Table& table, const std::string& rowids,
                             db::Dialect dialect);

}  // namespace calamo::backend::rest::sql
