/*
 * Serves table requests and procedure calls over HTTP: the path and method pick a handler, which
 * parses the query, has it planned against the catalog, renders the plan to SQL and runs it inside
 * one database transaction. Writes by callers bound by policies are also checked around the
 * statement, and the returned rows are built from the rowids it reports. Failures travel as Result
 * values up to Handle, which turns them and stray exceptions into error responses. The catalog is
 * fixed once Create has merged the schema documents, migrated the database and compiled the
 * policies; the procedure map may change later and has its own lock. InsertRows and the OnUser
 * hooks work on a connection handed to them and start no transaction.
 */
#include "rest/rest_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "calamo/base/thread_annotations.h"
#include "catalog/catalog.h"
#include "catalog/migrations.h"
#include "catalog/quote.h"
#include "common/error_response.h"
#include "db/row.h"
#include "rest/parse/headers.h"
#include "rest/parse/parser.h"
#include "rest/plan/planner.h"
#include "rest/response/response.h"
#include "rest/rest_api_internal.h"
#include "rest/sql/render.h"
#include "schema/builtin_schema.h"

namespace calamo::backend::rest {
namespace {

using nlohmann::json;

// The uid is filled for a signed-in caller alone: a user_id on an anon or service-role Caller is
// dropped here, so policies see an empty uid. The service role gets bypass, which skips the policy
// checks below.
plan::Access AccessOf(const Caller& caller) {
  return plan::Access{std::string(caller.role_name()),
                      caller.role == Role::kAuthenticated ? caller.user_id : std::string(),
                      caller.role == Role::kServiceRole};
}

// Every write transaction starts by telling the database who makes it: triggers read the
// signed-in caller as calamo_setting('user_id') (NULL for anon and the service role), e.g. to
// record writing sessions from section saves.
Result<void> PassCaller(db::Connection& c, const Caller& caller) {
  return c.SetLocal("user_id", caller.role == Role::kAuthenticated ? caller.user_id : "");
}

// Whether the rows an update leaves are sure to pass its policies' check when the rows it
// changes pass their filter: no policy that applies has a check of its own (each checks with
// its filter), and no policy names a column the update sets (any word of its text counts), so
// every value they look at stays as it was. The check before such an update has nothing to
// find; the one after it still runs.
bool CheckFollowsFromFilter(const catalog::Table& table, const plan::UpdatePlan& p,
                            std::string_view role) {
  // Gathers the words of all filters that apply. For a filter `user_id = auth.uid()` they are
  // user_id, auth and uid; an update setting user_id then answers false, one setting title answers
  // true. Words inside string literals count too, which can cost a needless check but not lose a
  // needed one.
  std::vector<std::string> words;
  for (const auto& policy : table.policies) {
    if (!policy.Applies(catalog::Operation::kUpdate, role)) continue;
    // A separate check can refuse rows the filter accepts, and a policy without a filter proves
    // nothing about the rows, so either one settles the answer at once.
    if (policy.check_expr || !policy.using_expr) return false;
    std::string word;
    // The added blank ends the last word; without it an expression ending in a column name would
    // lose that name.
    for (const char ch : policy.using_expr->text + " ") {
      const auto u = static_cast<unsigned char>(ch);
      if (std::isalnum(u) || ch == '_') {
        word += static_cast<char>(std::tolower(u));
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // collected.
        word.clear();
      }
    }
  }
  // Column names are lowercased like the words, so a column User_Id still matches user_id in a
  // policy. An empty set gives true.
  return std::none_of(p.set.begin(), p.set.end(), [&](const auto& set) {
    std::string name = set.first->name;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return std::find(words.begin(), words.end(), name) != words.end();
  });
}

Result<db::QueryResult> Run(db::Connection& c, const sql::Statement& s) {
  return c.Query(s.sql, s.params);
}

// Reads a count or rowid cell. A cell of another type, NULL included, reads as 0.
int64_t IntCell(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  return 0;
}

// Reads a cell holding JSON text. Anything else, such as NULL, becomes an empty array, so callers
// still have valid JSON to return or to pass on as a rowid list.
std::string TextCell(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "[]";
}

// The rowids a write statement returned, as a JSON array in the order returned.
std::string RowidList(const db::QueryResult& r) {
  // The rowid must be the first column of the statement's result. Rowids 7 and 9 give `[7,9]`; no
  // rows give `[]`.
  std::string out = "[";
  for (size_t i = 0; i < r.rows.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(IntCell(r.rows[i][0]));
  }
  return out + "]";
}

// Parses with exceptions turned off, so bad input comes back as a discarded value and becomes an
// error result. An empty body is not valid JSON either and is refused here; CallProcedure tests
// for one before calling.
Result<json> ParseBody(const HttpRequest& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded()) {
    return Fail(errors::rest::kBadBody, "Empty or invalid json",
                "The request body is not valid JSON");
  }
  return body;
}

// What the handlers need to know about one request. It holds references, so the request and the
// caller must outlive it.
struct RequestContext {
  const HttpRequest& request;
  const Caller& caller;
  plan::Access access;
  parse::Preferences prefer;
  bool single = false;
};

// Requests may read catalog_ and max_rows_ without a lock because both are const after
// construction; procedures_ changes at run time and needs procedures_mutex_. The Database is held
// by reference and must outlive this object.
class RestApiImpl final : public RestApi {
 public:
  RestApiImpl(db::Database& db, catalog::Catalog catalog, int64_t max_rows)
      : db_(db), catalog_(std::move(catalog)), max_rows_(max_rows) {}

  // The boundary where failures become responses. Exceptions can still arise below, for instance
  // from rows.at(0) on an empty result; those that get here are answered with a fixed message that
  // leaves out the exception's own text.
  HttpResponse Handle(const HttpRequest& request, const Caller& caller,
                      std::string_view path) override {
    try {
      auto r = Dispatch(request, caller, path);
      if (!r) return ErrorResponse(r.error());
      return std::move(*r);
    } catch (const std::exception&) {
      return ErrorResponse(
          MakeError(errors::rest::kInternal, "The request could not be handled", "", ""));
    }
  }

  // Registering a name again replaces its entry. A call already running is unaffected, since
  // CallProcedure works on its own copy.
  void RegisterProcedure(std::string name, Procedure procedure, bool read_only) override
      CALAMO_EXCLUDES(procedures_mutex_) {
    WriterLock lock(procedures_mutex_);
    procedures_[std::move(name)] = Registered{std::move(procedure), read_only};
  }

  // Creates the new user's first rows through the same planning and rendering as a table insert,
  // but as the service role, so no policy applies. The first failure stops the loop and is
  // returned; undoing earlier rows is up to whoever owns the connection's transaction.
  Result<void> OnUserCreated(db::Connection& connection, std::string_view user_id,
                             std::string_view email, const json& user_metadata) override {
    const plan::Access system{"service_role", std::string(user_id), true};
    json profile = {{"id", user_id}, {"email", email}, {"metadata", json::object()}};
    // Of the sign-up metadata just these two keys are taken, and just when they are strings; a
    // number or null under full_name leaves the key out of the row. The metadata column itself
    // starts as an empty object.
    for (const char* key : {"full_name", "pen_name"}) {
      if (user_metadata.is_object() && user_metadata.contains(key) &&
          user_metadata[key].is_string()) {
        profile[key] = user_metadata[key];
      }
    }
    const std::pair<const char*, json> rows[] = {
        {"profiles", profile},
        {"user_onboarding", json{{"user_id", user_id}, {"onboarding_complete", false}}},
    };
    for (const auto& [table_name, row] : rows) {
      const catalog::Table* table = catalog_.FindTable(table_name);
      // The catalog may have been built without the component that holds this table; the row is
      // then skipped and the sign-up goes on.
      if (!table) continue;
      auto p = plan::PlanInsert(*table, parse::QueryParams{}, parse::Preferences{}, row, system);
      if (!p) return std::unexpected(p.error());
      CALAMO_TRY(Run(connection, sql::RenderInsert(*p, system, connection.dialect())));
    }
    return {};
  }

  // Reactivates the profile of a user who signs in. A catalog without the table or the column
  // makes this a successful no-op.
  Result<void> OnUserSignedIn(db::Connection& connection, std::string_view user_id) override {
    const catalog::Table* table = catalog_.FindTable("profiles");
    if (!table || !table->FindColumn("is_deactivated")) return {};
    const std::array<db::Value, 1> params = {std::string(user_id)};
    // The second condition keeps the sign-in of an active user from updating a row: it matches
    // nothing unless is_deactivated is true.
    return db::Done(connection.Execute(
        "UPDATE profiles SET is_deactivated = FALSE WHERE id = ?1 AND is_deactivated", params));
  }

  // Copies a changed address into the profile, if the catalog has a profiles table with an email
  // column; otherwise there is nothing to keep in step and it succeeds.
  Result<void> OnUserEmailChanged(db::Connection& connection, std::string_view user_id,
                                  std::string_view email) override {
    const catalog::Table* table = catalog_.FindTable("profiles");
    if (!table || !table->FindColumn("email")) return {};
    // The order matters: the address binds to ?1 and the user id to ?2.
    const std::array<db::Value, 2> params = {std::string(email), std::string(user_id)};
    return db::Done(connection.Execute("UPDATE profiles SET email = ?1 WHERE id = ?2", params));
  }

  // Names come out in the catalog's order, component by component. Tables that are not exposed are
  // left out because FindExposedTable finds nothing for them.
  std::vector<std::string> ExposedTablesWithColumn(std::string_view column) const override {
    std::vector<std::string> out;
    for (const auto& component : catalog_.components()) {
      for (const auto& name : component.tables) {
        const catalog::Table* table = catalog_.FindExposedTable(name);
        if (table && table->FindColumn(column)) out.push_back(name);
      }
    }
    return out;
  }

  // Inserts rows for code that already holds a connection, under the caller's own policies, and
  // answers their ids. It shares InsertWithin with the HTTP insert but sets no user_id on the
  // connection and opens no transaction, so both belong to the connection's owner.
  Result<std::vector<std::string>> InsertRows(db::Connection& connection, const Caller& caller,
                                              std::string_view table_name,
                                              const json& rows) override {
    const catalog::Table* table = catalog_.FindExposedTable(table_name);
    if (!table) {
      return Fail(errors::rest::kTableNotFound,
                  fmt::format("Could not find the table 'public.{}' in the schema cache",
                              table_name.substr(0, 100)));
    }
    // RequestContext needs a request to refer to; this blank one stays alive until the function
    // returns, and InsertWithin takes what it needs from the other members.
    const HttpRequest request;
    RequestContext ctx{request, caller, AccessOf(caller), {}, false};
    ctx.prefer.return_kind = parse::Preferences::Return::kRepresentation;
    // The same early refusal as in Insert: with no insert policy for the role, the rows are turned
    // away before they are even planned.
    if (!ctx.access.bypass &&
        std::none_of(table->policies.begin(), table->policies.end(), [&](const auto& policy) {
          return policy.Applies(catalog::Operation::kInsert, ctx.access.role);
        })) {
      return std::unexpected(response::PolicyViolation(table->name));
    }
    // Limits the representation to the id member, so the body reads like `[{"id":"a"},{"id":"b"}]`
    // and the loop below can collect a and b.
    auto query = parse::ParseQueryString("select=id", false);
    if (!query) return std::unexpected(plan::FromParseError(query.error()));
    auto p = plan::PlanInsert(*table, *query, ctx.prefer, rows, ctx.access);
    if (!p) return std::unexpected(p.error());
    auto written = InsertWithin(connection, ctx, *table, *query, *p, true);
    if (!written) return std::unexpected(written.error());
    const json body = json::parse(written->first, nullptr, false);
    std::vector<std::string> ids;
    if (body.is_array()) {
      for (const auto& row : body) {
        // Ids that are not strings are passed over, so a table with a numeric id ends in the error
        // below even though its rows were inserted.
        if (row.is_object() && row.contains("id") && row["id"].is_string()) {
          ids.push_back(row["id"].get<std::string>());
        }
      }
    }
    // One id per planned row, or the call fails. The insert has run by this point, so undoing it
    // rests with the owner of the transaction. Empty input passes, with 0 ids for 0 rows.
    if (ids.size() != p->rows.size()) {
      return Fail(errors::rest::kInternal, "The rows were not all written");
    }
    return ids;
  }

 private:
  // Lets CompileRead use the private catalog_, db_ and PlanGet.
  friend class calamo::backend::rest::RestApiInternal;

  // read_only decides two things in CallProcedure: whether GET and HEAD may call it, and whether
  // it runs in a read or a write transaction.
  struct Registered {
    Procedure procedure;
    bool read_only = false;
  };

  Result<HttpResponse> Dispatch(const HttpRequest& request, const Caller& caller,
                                std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    // Slashes at both ends are gone by now, so `/books/` names the table books, and `rpc/` with
    // nothing after it is looked up as a table called rpc.
    RequestContext ctx{request, caller, AccessOf(caller), {}, false};
    ctx.prefer = parse::ParsePrefer(request.Header("prefer").value_or(""));
    ctx.single = parse::WantsSingleObject(request.Header("accept").value_or(""));
    // Must come before the slash test below, which would refuse a procedure's path as invalid.
    if (path.starts_with("rpc/")) return CallProcedure(ctx, path.substr(4));
    if (path.empty() || path.find('/') != std::string_view::npos) {
      return Fail(errors::rest::kInvalidPath, "Invalid path specified in request URL");
    }
    // A table that exists but is not exposed gets the same answer as one that does not exist, so
    // the reply does not give it away.
    const catalog::Table* table = catalog_.FindExposedTable(path);
    if (!table) {
      // The name comes from the URL, so at most 100 bytes of it are echoed.
      return Fail(errors::rest::kTableNotFound,
                  fmt::format("Could not find the table 'public.{}' in the schema cache",
                              path.substr(0, 100)));
    }
    // The query is parsed before the method is looked at, so a malformed query with an unsupported
    // method is answered with the parse error.
    auto query = parse::ParseQueryString(request.query, false);
    if (!query) return std::unexpected(plan::FromParseError(query.error()));
    const std::string& m = request.method;
    if (m == "GET" || m == "HEAD") return Read(ctx, *table, *query);
    if (m == "POST") return Insert(ctx, *table, *query);
    if (m == "PATCH") return Update(ctx, *table, *query);
    if (m == "DELETE") return Delete(ctx, *table, *query);
    return Fail(errors::rest::kUnsupportedMethod,
                fmt::format("Unsupported HTTP method: {}", m.substr(0, 20)));
  }

  // Plans a read without running it, which lets Read and CompileRead share the Range handling and
  // the row cap. A malformed Range header fails the request.
  Result<plan::ReadPlan> PlanGet(const RequestContext& ctx, const catalog::Table& table,
                                 const parse::QueryParams& query) const {
    std::optional<parse::RowRange> range;
    if (auto h = ctx.request.Header("range")) {
      auto r = parse::ParseRange(*h);
      if (!r) return std::unexpected(plan::FromParseError(r.error()));
      range = *r;
    }
    auto p = plan::PlanRead(catalog_, table, query, range, false);
    if (!p) return std::unexpected(p.error());
    p->count_total = ctx.prefer.count;
    // Caps the top-level rows. With max_rows_ 1000, no limit becomes 1000, a limit of 5000 becomes
    // 1000 and a limit of 10 stays 10. Zero or less means no cap. Limits of embedded resources are
    // not touched.
    if (max_rows_ > 0) p->root.limit = std::min(p->root.limit.value_or(max_rows_), max_rows_);
    return p;
  }

  // Answers GET and HEAD. The rendered statement comes in two shapes: with `fields` set it yields
  // plain rows that are turned into JSON here, otherwise the database builds the whole body and
  // returns it in a single row.
  Result<HttpResponse> Read(const RequestContext& ctx, const catalog::Table& table,
                            const parse::QueryParams& query) {
    auto p = PlanGet(ctx, table, query);
    if (!p) return std::unexpected(p.error());
    const sql::Statement st = sql::RenderRead(*p, ctx.access, db_.dialect());
    std::string body;
    int64_t rows = 0;
    std::optional<int64_t> total;
    auto done = db_.Transact(db::Access::kRead, [&](db::Connection& c) -> Result<void> {
      if (st.fields) {
        // The rows as they are: their JSON is written here, each row as it is read.
        sql::RowsJsonWriter writer(*st.fields);
        CALAMO_TRY(c.QueryEach(st.sql, st.params, [&](std::span<const db::Connection::CellView> r) {
          writer.Add(r);
        }));
        rows = writer.rows();
        body = writer.Finish();
        if (ctx.prefer.count) {
          // Without a separate counting statement the rows just written are the total. Otherwise
          // total_sql runs in the same transaction and its first cell replaces the value.
          total = rows;
          if (!st.total_sql.empty()) {
            auto counted = c.Query(st.total_sql, st.total_params);
            if (!counted) return std::unexpected(counted.error());
            total = IntCell(counted->rows.at(0)[0]);
          }
        }
        return {};
      }
      auto result = Run(c, st);
      if (!result) return std::unexpected(result.error());
      // One row comes back: the JSON body, the number of rows in it and the total. The total is
      // read just when the caller asked for a count.
      const auto& row = result->rows.at(0);
      rows = IntCell(row[1]);
      if (ctx.prefer.count) total = IntCell(row[2]);
      body = TextCell(row[0]);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    auto response = response::RowsResponse(200, std::move(body), rows, ctx.single,
                                           ctx.request.method == "HEAD");
    if (!response) return response;
    const int64_t offset = p->root.offset.value_or(0);
    // The numbering starts at the planned offset: offset 20 with 10 rows out of 100 gives
    // `20-29/100`.
    response->SetHeader("Content-Range", response::ContentRange(offset, rows, total));
    // Partial content needs a known total, so without count=exact the status stays 200. 10 rows of
    // 100 answer 206, 10 of 10 answer 200. A single-object answer keeps 200 even if more rows
    // match.
    if (total && rows < *total && !ctx.single) response->status = 206;
    return response;
  }

  // Builds the representation of written rows and enforces the policy check on them; returns
  // the body (empty unless wanted) and the number of rows.
  Result<std::pair<std::string, int64_t>> Written(db::Connection& c, const RequestContext& ctx,
                                                  const catalog::Table& table,
                                                  const parse::QueryParams& query,
                                                  catalog::Operation op, const std::string& rowids,
                                                  bool representation,
                                                  const std::string& updated_rowids = "") {
    // With no policies to enforce and no body wanted there is nothing to query. The count is then
    // 0 whatever was written, which is why callers take their row count from the rowids of the
    // write itself.
    if (!representation && ctx.access.bypass) return std::pair<std::string, int64_t>{"", 0};
    // Passing true for for_write drops the top-level filters; the rowids choose the rows instead.
    // An update filtered on status=eq.draft that sets status to done would otherwise no longer
    // find its own rows.
    auto read = plan::PlanRead(catalog_, table, query, std::nullopt, true);
    if (!read) return std::unexpected(read.error());
    auto r = Run(c, sql::RenderWritten(*read, ctx.access, op, representation, representation,
                                       rowids, db_.dialect(), updated_rowids));
    if (!r) return std::unexpected(r.error());
    const auto& row = r->rows.at(0);
    // The third column counts rows that fail the policy check. The write has already run, so this
    // refusal relies on the enclosing transaction being undone.
    if (IntCell(row[2]) > 0) return std::unexpected(response::PolicyViolation(table.name));
    return std::pair<std::string, int64_t>{representation ? TextCell(row[0]) : "", IntCell(row[1])};
  }

  // Shared by the three write handlers: 201 stands for an insert, 200 for an update or delete. It
  // runs after the transaction, so conditions that must stop a write are tested earlier, inside
  // it.
  Result<HttpResponse> WriteResponse(const RequestContext& ctx, int status, std::string body,
                                     int64_t rows, bool representation) {
    HttpResponse r;
    if (representation) {
      auto rr = response::RowsResponse(status, std::move(body), rows, ctx.single, false);
      if (!rr) return rr;
      r = std::move(*rr);
    } else {
      // Without a body a 200 becomes 204, while an insert keeps its 201.
      r.status = status == 201 ? 201 : 204;
    }
    std::optional<int64_t> total;
    if (ctx.prefer.count) total = rows;
    r.SetHeader("Content-Range", status == 201 ? "*/" + (total ? std::to_string(*total) : "*")
                                               : response::ContentRange(0, rows, total));
    return r;
  }

  // An absent preference counts as minimal, and the headers-only form is treated as no body too.
  bool WantsRepresentation(const RequestContext& ctx) const {
    return ctx.prefer.return_kind == parse::Preferences::Return::kRepresentation;
  }

  // The statements of an insert, on a connection inside a write transaction: the policy
  // check, the insert and the written rows. Answers the body (empty unless wanted) and the
  // number of rows.
  Result<std::pair<std::string, int64_t>> InsertWithin(db::Connection& c, const RequestContext& ctx,
                                                       const catalog::Table& table,
                                                       const parse::QueryParams& query,
                                                       const plan::InsertPlan& p,
                                                       bool representation) {
    // An empty array as payload is a success with nothing to do: the body is `[]`, the count 0,
    // and no statement runs.
    std::pair<std::string, int64_t> out{"[]", 0};
    if (p.rows.empty()) return out;
    std::string updated;
    if (!ctx.access.bypass) {
      // The policies answer before the database can: a key or foreign key error must not
      // tell whether a row the caller may not see exists.
      auto checked = Run(c, sql::RenderInsertCheck(p, ctx.access, db_.dialect()));
      if (!checked) return std::unexpected(checked.error());
      const auto& row = checked->rows.at(0);
      // Columns 0 to 2 each count rows refused for a different reason. The order of the tests
      // decides which answer wins when several are above zero; column 1 is reported as a failed
      // using expression.
      if (IntCell(row[0]) > 0) return std::unexpected(response::PolicyViolation(table.name));
      if (IntCell(row[1]) > 0) {
        return std::unexpected(response::PolicyViolation(table.name, true));
      }
      if (IntCell(row[2]) > 0) return std::unexpected(response::PolicyViolation(table.name));
      // Kept for Written, which passes it to the renderer as updated_rowids. It comes from the
      // check that ran before the insert and stays empty for the service role, which skips that
      // check.
      updated = TextCell(row[3]);
    }
    auto ids = Run(c, sql::RenderInsert(p, ctx.access, db_.dialect()));
    if (!ids) return std::unexpected(ids.error());
    // Three rows sent for merging and two rowids returned means one row was held back, and the
    // whole batch is refused. Under kIgnore fewer rowids are normal, since duplicates are skipped,
    // so that mode is not tested.
    if (p.conflict == plan::InsertPlan::Conflict::kMerge && ids->rows.size() < p.rows.size()) {
      // A conflicting row the caller may not update was left alone.
      return std::unexpected(response::PolicyViolation(table.name, true));
    }
    auto w = Written(c, ctx, table, query, catalog::Operation::kInsert, RowidList(*ids),
                     representation, updated);
    if (!w) return std::unexpected(w.error());
    // The count comes from the insert's own rowids, because Written reports 0 when it had nothing
    // to query.
    out = {representation ? w->first : "", static_cast<int64_t>(ids->rows.size())};
    // Tested here, inside the transaction, so that a request for a single object fails before its
    // rows are committed. WriteResponse tests again, but by then the transaction is over.
    if (representation && ctx.single && w->second != 1) {
      return std::unexpected(response::NotExactlyOneRow(static_cast<int64_t>(w->second)));
    }
    return out;
  }

  // A request's statement also fires the triggers of the tables it cascades to; a document
  // marks a table "row locks" only when all of them lock what they change.
  static db::Access WriteAccess(const catalog::Table& table) {
    return table.row_lock_writes ? db::Access::kWriteRowLocks : db::Access::kWrite;
  }

  // Answers POST on a table. The order is deliberate: the body must parse, then the role must have
  // some insert policy, then the rows are planned, and after that a write transaction is opened.
  Result<HttpResponse> Insert(const RequestContext& ctx, const catalog::Table& table,
                              const parse::QueryParams& query) {
    auto body = ParseBody(ctx.request);
    if (!body) return std::unexpected(body.error());
    if (!ctx.access.bypass &&
        std::none_of(table.policies.begin(), table.policies.end(), [&](const auto& policy) {
          return policy.Applies(catalog::Operation::kInsert, ctx.access.role);
        })) {
      // Refused before the database sees the rows, so a key collision cannot reveal what
      // the caller may not read.
      return std::unexpected(response::PolicyViolation(table.name));
    }
    auto p = plan::PlanInsert(table, query, ctx.prefer, *body, ctx.access);
    if (!p) return std::unexpected(p.error());
    const bool representation = WantsRepresentation(ctx);
    std::pair<std::string, int64_t> out{"[]", 0};
    auto done = db_.Transact(WriteAccess(table), [&](db::Connection& c) -> Result<void> {
      // Has to precede the insert, since triggers read the setting while the statement runs.
      CALAMO_TRY(PassCaller(c, ctx.caller));
      auto w = InsertWithin(c, ctx, table, query, *p, representation);
      if (!w) return std::unexpected(w.error());
      out = std::move(*w);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return WriteResponse(ctx, 201, std::move(out.first), out.second, representation);
  }

  // Answers PATCH. Inside one transaction it checks the new values against the policies, updates,
  // then checks the rows as they now stand and builds the body.
  Result<HttpResponse> Update(const RequestContext& ctx, const catalog::Table& table,
                              const parse::QueryParams& query) {
    auto body = ParseBody(ctx.request);
    if (!body) return std::unexpected(body.error());
    auto p = plan::PlanUpdate(catalog_, table, query, *body);
    if (!p) return std::unexpected(p.error());
    const bool representation = WantsRepresentation(ctx);
    std::pair<std::string, int64_t> out{"[]", 0};
    auto done = db_.Transact(WriteAccess(table), [&](db::Connection& c) -> Result<void> {
      // A body that sets no column runs no statement: the answer is `[]` with 0 rows, or 204 when
      // no body is wanted.
      if (p->set.empty()) return {};
      CALAMO_TRY(PassCaller(c, ctx.caller));
      // The early check is skipped when it could not find anything. Written still verifies the
      // changed rows below, so skipping it affects which error comes first and not whether a
      // violation is caught.
      if (!ctx.access.bypass && !CheckFollowsFromFilter(table, *p, ctx.access.role)) {
        // As for inserts: the check answers before any key or foreign key error.
        auto checked = Run(c, sql::RenderUpdateCheck(*p, ctx.access, db_.dialect()));
        if (!checked) return std::unexpected(checked.error());
        if (IntCell(checked->rows.at(0)[0]) > 0) {
          return std::unexpected(response::PolicyViolation(table.name));
        }
      }
      auto ids = Run(c, sql::RenderUpdate(*p, ctx.access, db_.dialect()));
      if (!ids) return std::unexpected(ids.error());
      auto w = Written(c, ctx, table, query, catalog::Operation::kUpdate, RowidList(*ids),
                       representation);
      if (!w) return std::unexpected(w.error());
      out = {representation ? w->first : "", static_cast<int64_t>(ids->rows.size())};
      // As in InsertWithin, tested before the commit: a single-object request that changed two
      // rows, or none, leaves the table as it was.
      if (representation && ctx.single && w->second != 1) {
        return std::unexpected(response::NotExactlyOneRow(static_cast<int64_t>(w->second)));
      }
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return WriteResponse(ctx, 200, std::move(out.first), out.second, representation);
  }

  // Answers DELETE in one of two ways: a single statement when no body is wanted, or else choosing
  // the rows, reading them and then deleting those same rows, all in one transaction.
  Result<HttpResponse> Delete(const RequestContext& ctx, const catalog::Table& table,
                              const parse::QueryParams& query) {
    auto p = plan::PlanDelete(catalog_, table, query);
    if (!p) return std::unexpected(p.error());
    const bool representation = WantsRepresentation(ctx);
    std::pair<std::string, int64_t> out{"[]", 0};
    auto done = db_.Transact(WriteAccess(table), [&](db::Connection& c) -> Result<void> {
      CALAMO_TRY(PassCaller(c, ctx.caller));
      if (!representation) {
        auto ids = Run(c, sql::RenderDelete(*p, ctx.access, db_.dialect()));
        if (!ids) return std::unexpected(ids.error());
        // The statement returns one row for each deleted one, so their number is the count.
        out.second = static_cast<int64_t>(ids->rows.size());
        return {};
      }
      // The body is built before the rows go.
      auto ids = Run(c, sql::RenderTargetRowids(*p, ctx.access, db_.dialect()));
      if (!ids) return std::unexpected(ids.error());
      // Here the database returns the finished list in one cell, unlike insert and update, whose
      // rowids RowidList joins.
      const std::string rowids = TextCell(ids->rows.at(0)[0]);
      auto read = plan::PlanRead(catalog_, table, query, std::nullopt, true);
      if (!read) return std::unexpected(read.error());
      // The rows were chosen under the delete and select policies already: nothing to check.
      auto body = Run(c, sql::RenderWritten(*read, ctx.access, catalog::Operation::kSelect, false,
                                            true, rowids, db_.dialect()));
      if (!body) return std::unexpected(body.error());
      out = {TextCell(body->rows.at(0)[0]), IntCell(body->rows.at(0)[1])};
      // Comes before the delete statement, so a single-object request matching several rows, or
      // none, removes nothing.
      if (ctx.single && out.second != 1) {
        return std::unexpected(response::NotExactlyOneRow(static_cast<int64_t>(out.second)));
      }
      // Deletes by the rowids that produced the body instead of applying the filter again, so the
      // rows removed are the ones listed in the answer.
      CALAMO_TRY(Run(c, sql::RenderDeleteRowids(table, rowids, db_.dialect())));
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return WriteResponse(ctx, 200, std::move(out.first), out.second, representation);
  }

  // Runs a registered procedure. Arguments come from the JSON body of a POST or the query string
  // of a GET or HEAD, and the procedure's JSON result becomes the response body.
  Result<HttpResponse> CallProcedure(const RequestContext& ctx, std::string_view name) {
    const std::string& m = ctx.request.method;
    if (m != "GET" && m != "POST" && m != "HEAD") {
      return Fail(errors::rest::kRpcMethod, "For functions, only GET and POST verbs are allowed");
    }
    json args = json::object();
    if (m == "POST") {
      // A POST with an empty body is a call without arguments, not bad JSON.
      if (!ctx.request.body.empty()) {
        auto body = ParseBody(ctx.request);
        if (!body) return std::unexpected(body.error());
        if (!body->is_object()) {
          return Fail(errors::rest::kBadBody, "Empty or invalid json",
                      "The arguments must be a JSON object");
        }
        args = std::move(*body);
      }
    } else {
      auto query = parse::ParseQueryString(ctx.request.query, true);
      if (!query) return std::unexpected(plan::FromParseError(query.error()));
      // Query arguments arrive as strings: `?n=5` passes "5", while a POST body {"n":5} passes the
      // number. If a name is repeated, the last value stays.
      for (const auto& [k, v] : query->arguments) args[k] = v;
    }
    Registered proc;
    {
      ReaderLock lock(procedures_mutex_);
      auto it = procedures_.find(std::string(name));
      if (it == procedures_.end()) {
        // The argument names go into the message to help a caller spot a misspelt function or
        // parameter, for example `public.add(a, b)`.
        std::vector<std::string> names;
        for (const auto& [k, v] : args.items()) names.push_back(k);
        return Fail(errors::rest::kFunctionNotFound,
                    names.empty()
                        ? fmt::format("Could not find the function public.{} without parameters "
                                      "in the schema cache",
                                      name.substr(0, 100))
                        : fmt::format("Could not find the function public.{}({}) in the schema "
                                      "cache",
                                      name.substr(0, 100), fmt::join(names, ", ")));
      }
      // Copied under the lock so the procedure can run after it is released; a slow call then does
      // not hold up RegisterProcedure.
      proc = it->second;
    }
    // Has to wait for the lookup, since read_only is known from the entry. HEAD is refused along
    // with GET.
    if (m != "POST" && !proc.read_only) {
      return Fail(errors::rest::kRpcMethod,
                  "Cannot use the GET method on RPC because the function is not read-only", "",
                  "Call it with POST");
    }
    auto result = db_.TransactValue<json>(proc.read_only ? db::Access::kRead : db::Access::kWrite,
                                          [&](db::Connection& c) -> Result<json> {
                                            // A read-only procedure runs in a read transaction and
                                            // gets no user_id setting, which exists for the
                                            // triggers of writes. The caller is passed to the
                                            // procedure itself either way.
                                            if (!proc.read_only)
                                              CALAMO_TRY(PassCaller(c, ctx.caller));
                                            return proc.procedure(c, ctx.caller, args);
                                          });
    if (!result) return std::unexpected(result.error());
    json body = std::move(*result);
    HttpResponse r;
    r.status = 200;
    // An array of one is unwrapped to its element: [{"a":1}] becomes {"a":1}, while [] or two
    // elements are refused. A result that is not an array already counts as a single value and
    // passes unchanged.
    if (ctx.single && body.is_array()) {
      if (body.size() != 1) {
        return std::unexpected(response::NotExactlyOneRow(static_cast<int64_t>(body.size())));
      }
      body = json(body[0]);
    }
    if (body.is_array()) {
      r.SetHeader("Content-Range",
                  response::ContentRange(0, static_cast<int64_t>(body.size()), std::nullopt));
    }
    r.SetHeader("Content-Type", "application/json; charset=utf-8");
    // Invalid UTF-8 in a string is replaced when written out. The library's default handler would
    // throw instead, and Handle would answer the whole call with an internal error. HEAD gets the
    // headers and no body.
    if (m != "HEAD") r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
  }

  db::Database& db_;
  // Plans hold pointers into this catalog, so it must stay unchanged and in place while requests
  // run.
  const catalog::Catalog catalog_;
  const int64_t max_rows_;
  SharedMutex procedures_mutex_;
  std::map<std::string, Registered, std::less<>> procedures_ CALAMO_GUARDED_BY(procedures_mutex_);
};

// Merges one schema document into the catalog. The source is a label for messages, so a broken
// document can be traced to its component or file.
Result<void> AddText(catalog::Catalog& catalog, std::string_view text, std::string_view source) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    return Fail(errors::rest::kInternal, fmt::format("schema {}: not valid JSON", source));
  }
  return catalog.AddDocument(doc, source);
}

// Every policy expression compiles against its table, so a typo fails at start rather than
// on the request that first meets it.
Result<void> CheckPolicies(db::Database& db, const catalog::Catalog& catalog) {
  return db.Transact(db::Access::kRead, [&](db::Connection& c) -> Result<void> {
    for (const auto& component : catalog.components()) {
      for (const auto& name : component.tables) {
        const catalog::Table& t = *catalog.FindTable(name);
        for (const auto& p : t.policies) {
          // A policy may have a filter, a check, or both; an absent one is skipped.
          for (const auto* e : {&p.using_expr, &p.check_expr}) {
            if (!*e) continue;
            std::string sql;
            // The expression is stored in pieces: plain SQL is copied, and the places for the
            // caller's uid and role become parameters 1 and 2. PostgreSQL gets casts because a
            // bare parameter may leave it unable to infer a type.
            for (const auto& piece : (*e)->pieces) {
              const bool pg = c.dialect() == db::Dialect::kPostgres;
              sql += piece.kind == catalog::PolicyExpression::PieceKind::kSql ? piece.sql
                     : piece.kind == catalog::PolicyExpression::PieceKind::kUid
                         ? (pg ? "CAST($1 AS TEXT)" : db::Placeholder(c.dialect(), 1))
                         : (pg ? "CAST($2 AS TEXT)" : db::Placeholder(c.dialect(), 2));
            }
            const db::Value params[] = {db::Null{}, std::string("anon")};
            const bool pg = c.dialect() == db::Dialect::kPostgres;
            // The database has to resolve all names to accept the statement, while LIMIT 0 keeps
            // it from returning rows. The conditions at the end mention both parameters, so the
            // two bound values match the statement even when the policy uses neither: `WHERE
            // (public) AND ?1 IS ?1 AND ?2 IS ?2`.
            auto r = c.Query(
                pg ? fmt::format("SELECT 1 FROM {} WHERE ({}) AND CAST($1 AS TEXT) IS NULL AND "
                                 "CAST($2 AS TEXT) IS NOT NULL LIMIT 0",
                                 catalog::QuoteIdentifier(t.name), sql)
                   : fmt::format("SELECT 1 FROM {} WHERE ({}) AND {} IS {} AND {} IS {} LIMIT 0",
                                 catalog::QuoteIdentifier(t.name), sql,
                                 db::Placeholder(c.dialect(), 1), db::Placeholder(c.dialect(), 1),
                                 db::Placeholder(c.dialect(), 2), db::Placeholder(c.dialect(), 2)),
                std::span<const db::Value>(params, 2));
            if (!r) {
              // Reports the policy's text as written in the schema, not the assembled SQL, so it
              // can be found there.
              return Fail(errors::rest::kInternal,
                          fmt::format("policy of table {} does not compile: {} ({})", t.name,
                                      (*e)->text, r.error().details));
            }
          }
        }
      }
    }
    return {};
  });
}

}  // namespace

// Renders the SQL of a read without running it, through the same PlanGet as a real request, so the
// Range header and the row cap show up in it. The table name is used as given, with no slashes
// stripped.
Result<sql::Statement> RestApiInternal::CompileRead(const RestApi& api, const HttpRequest& request,
                                                    const Caller& caller, std::string_view table) {
  // The reference form of dynamic_cast throws std::bad_cast when the api is another
  // implementation, and Handle is not there to catch it.
  const auto& impl = dynamic_cast<const RestApiImpl&>(api);
  const catalog::Table* t = impl.catalog_.FindExposedTable(table);
  if (!t) return Fail(errors::rest::kTableNotFound, "Could not find the table in the schema cache");
  RequestContext ctx{request, caller, AccessOf(caller), {}, false};
  ctx.prefer = parse::ParsePrefer(request.Header("prefer").value_or(""));
  auto query = parse::ParseQueryString(request.query, false);
  if (!query) return std::unexpected(plan::FromParseError(query.error()));
  auto p = impl.PlanGet(ctx, *t, *query);
  if (!p) return std::unexpected(p.error());
  return sql::RenderRead(*p, ctx.access, impl.db_.dialect());
}

// Builds a ready API or fails at start. The order is fixed: load the documents, finish the
// catalog, migrate the database, then test the policies, which need their tables to exist.
Result<std::unique_ptr<RestApi>> RestApi::Create(
    db::Database& db, const RestOptions& options,
    const std::vector<std::string>& builtin_components) {
  catalog::Catalog catalog;
  for (const auto& [name, text] : schema::BuiltinSchemaDocuments()) {
    const auto& only = builtin_components;
    // An empty list selects all built-in components; otherwise those not named are left out.
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    CALAMO_TRY(AddText(catalog, text, name));
  }
  for (const auto& path : options.extra_schema_files) {
    // Opened in binary mode so the text reaches the parser byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return Fail(errors::rest::kInternal,
                  fmt::format("schema file {} cannot be read", path.string()));
    }
    std::stringstream text;
    text << in.rdbuf();
    CALAMO_TRY(AddText(catalog, text.str(), path.filename().string()));
  }
  // Comes after both loops, so the catalog is completed with the built-in and the extra documents
  // together.
  CALAMO_TRY(catalog.Finish());
  for (const auto& component : catalog.components()) {
    auto migrations = catalog::ComponentMigrations(catalog, component, db.dialect());
    if (!migrations) return std::unexpected(migrations.error());
    // Each component is migrated under its own name, in the catalog's order. The first failure
    // stops the start, with earlier components already migrated.
    CALAMO_TRY(db.Migrate(component.name, *migrations));
  }
  CALAMO_TRY(CheckPolicies(db, catalog));
  return std::unique_ptr<RestApi>(new RestApiImpl(db, std::move(catalog), options.max_rows));
}

}  // namespace calamo::backend::rest
