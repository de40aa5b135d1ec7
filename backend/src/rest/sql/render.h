// Renders plans into SQL for one database. Pure functions: a plan and the caller's access in,
// statement text and its bound parameters out. Values only ever travel as parameters;
// identifiers only pass catalog::QuoteIdentifier.
//
// Both engines take the same plans; render.cc lists where their SQL differs (JSON building,
// paths and lists, patterns, booleans, untyped parameters).
//
// The statements of a request (each produces its answer in one row, but a read):
//   read:    RenderRead          -> a row per answer row (a count of matches: one row with the
//                                   body, 1, the count), whose JSON the caller writes
//                                   (Statement::fields, WriteRowsJson), and a count statement
//   insert:  RenderInsertCheck   -> (check failures ...), unless the caller bypasses policies
//            RenderInsert        -> RETURNING rowid per row, in the order given
//            RenderWritten       -> (body, row count, rows failing the policy check)
//   update:  RenderUpdateCheck   -> (check failures), unless the caller bypasses policies
//            RenderUpdate        -> RETURNING rowid; then RenderWritten
//   delete:  RenderDelete        -> RETURNING rowid (return=minimal), or
//            RenderTargetRowids, RenderWritten, RenderDeleteRowids (return=representation: the
//            body is built before the rows go)
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "db/database.h"
#include "rest/plan/plan.h"

namespace calamo::backend::rest::sql {

// The output fields of a read that answers its rows as they are (one column per field): the
// key of each, and whether the column holds JSON text to copy as it is (nested objects, lists,
// booleans, numbers SQLite formats) rather than a value to write as JSON (text, integer, null).
struct RowFields {
  std::vector<std::string> keys;
  std::vector<bool> json;
};

struct Statement {
  std::string sql;
  std::vector<db::Value> params;
  // Set when the statement answers its rows as they are; `total_sql` (with `total_params`),
  // when not empty, counts every row the read matches regardless of its window.
  std::optional<RowFields> fields;
  std::string total_sql;
  std::vector<db::Value> total_params;
};

// Writes the JSON array of a read's rows as `fields` shapes them, row by row as they are read
// (SQLite's JSON form: key order kept, strings escaped as json_object() escapes them).
class RowsJsonWriter {
 public:
  explicit RowsJsonWriter(const RowFields& fields);
  void Add(std::span<const db::Connection::CellView> row);
  int64_t rows() const { return rows_; }
  // The array; the writer is spent.
  std::string Finish();

 private:
  const RowFields& fields_;
  std::vector<std::string> keys_;  // each "key":
  std::string out_ = "[";
  int64_t rows_ = 0;
};

// The same for rows read already.
std::string WriteRowsJson(const db::QueryResult& rows, const RowFields& fields);

Statement RenderRead(const plan::ReadPlan& plan, const plan::Access& access, db::Dialect dialect);

// The written rows (rowids: a JSON array, in answer order) as the read plan shapes them, and
// how many of them fail `check_op`'s policy check (plus the select policy when `visible` is
// set, because rows handed back must be readable). Without `with_body` only the check runs.
// For an upsert, `updated_rowids` (a JSON array) names the rows that updated an existing row:
// those answer to the update policy's check.
Statement RenderWritten(const plan::ReadPlan& plan, const plan::Access& access,
                        catalog::Operation check_op, bool visible, bool with_body,
                        const std::string& rowids, db::Dialect dialect,
                        const std::string& updated_rowids = "");

// Before a write, the policy check of its new rows, evaluated over the database as it is
// before the write, as PostgreSQL checks a row before storing it: no unique or foreign key
// error can answer first and tell whether a row the caller may not see exists.
// Insert: one row (new rows failing the insert check; for an upsert that merges, the existing
// rows it would update that the caller may not update or see, the rows as updated that fail
// the update check, and the JSON array of those existing rows' rowids; else 0, 0, '[]').
Statement RenderInsertCheck(const plan::InsertPlan& plan, const plan::Access& access,
                            db::Dialect dialect);
// Update: one row (the target rows as changed that fail the update check).
Statement RenderUpdateCheck(const plan::UpdatePlan& plan, const plan::Access& access,
                            db::Dialect dialect);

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
