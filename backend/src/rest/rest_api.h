// The table and procedure API under /rest/v1: PostgREST's protocol compiled to one SQL
// statement per request over the schema catalog, with access policies applied.
//
// Threads: Handle() is called from many handler threads at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/caller.h"
#include "common/http_types.h"
#include "common/result.h"
#include "db/database.h"

namespace calamo::backend::rest {

struct RestOptions {
  // Further schema documents (same format as backend/schema/*.json) loaded after the built-in
  // schema; the protocol tests install their test tables this way.
  std::vector<std::filesystem::path> extra_schema_files;
  // Most rows a table read returns, whatever limit it asks for (0: no cap).
  int64_t max_rows = 0;
};

class RestApi {
 public:
  // Loads the built-in schema and the extra files into the catalog and applies their
  // migrations to db. db must outlive the RestApi.
  // `builtin_components` names the built-in documents to load; empty loads them all (tests of
  // the compiler name only those their own schema does not collide with).
  static Result<std::unique_ptr<RestApi>> Create(
      db::Database& db, const RestOptions& options,
      const std::vector<std::string>& builtin_components = {});

  virtual ~RestApi() = default;

  // Answers a request under /rest/v1/. `path` is what follows "/rest/v1/", e.g. "books" or
  // "rpc/get_planner_counts_batch". Never throws; every failure is an error response.
  virtual HttpResponse Handle(const HttpRequest& request, const Caller& caller,
                              std::string_view path) = 0;

  // A stored procedure callable at /rest/v1/rpc/{name}, run inside one transaction with the
  // caller's identity. It must apply access rules itself when it reads or writes tables
  // directly. `args` is the JSON object of named arguments.
  using Procedure = std::function<Result<nlohmann::json>(db::Connection&, const Caller&,
                                                         const nlohmann::json& args)>;
  // read_only procedures run in a read transaction and may be called with GET.
  virtual void RegisterProcedure(std::string name, Procedure procedure, bool read_only) = 0;

  // Inserts rows into an exposed table on `connection`, inside the transaction it is in, by the
  // rules of POST /rest/v1/{table}: the table's known columns only, the caller's insert and
  // select policies, the table's checks and triggers. Answers the new rows' ids in the order of
  // `rows` (a JSON array of objects). A procedure builds on it to write several tables at once.
  virtual Result<std::vector<std::string>> InsertRows(db::Connection& connection,
                                                      const Caller& caller, std::string_view table,
                                                      const nlohmann::json& rows) = 0;

  // Creates the application rows of a new user (profile, onboarding state) inside the
  // sign-up transaction of the auth service.
  virtual Result<void> OnUserCreated(db::Connection& connection, std::string_view user_id,
                                     std::string_view email,
                                     const nlohmann::json& user_metadata) = 0;

  // A user signed in (inside the sign-in's transaction): a deactivated profile is active again.
  virtual Result<void> OnUserSignedIn(db::Connection& connection, std::string_view user_id) = 0;

  // A user's sign-in address changed (inside that transaction): the profile's display copy of it
  // follows.
  virtual Result<void> OnUserEmailChanged(db::Connection& connection, std::string_view user_id,
                                          std::string_view email) = 0;

  // The exposed tables that have a column named `column`, in the order their documents declare
  // them (the account functions find a user's rows by `user_id` this way).
  virtual std::vector<std::string> ExposedTablesWithColumn(std::string_view column) const = 0;
};

}  // namespace calamo::backend::rest
