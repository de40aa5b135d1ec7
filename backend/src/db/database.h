// The database seam: connections that run parameterised SQL, transactions, and versioned
// migrations. SQLite is the embedded engine; the Dialect tells SQL renderers which one they
// write for.
//
// Threads: a Database is shared by all handler threads. Each Transact() call borrows one
// connection for the duration of the callback; a Connection is never shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace calamo::backend::db {

enum class Dialect { kSqlite, kPostgres };

struct Null {
  bool operator==(const Null&) const = default;
};
// A bound parameter or a result cell. Booleans travel as integers 0/1.
using Value = std::variant<Null, int64_t, double, std::string>;

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;

  // Runs one statement with positional parameters (?1, ?2 ... on both engines; PostgreSQL also
  // takes $1, $2 ...) and returns all its rows. Constraint violations come back as PostgreSQL's
  // SQLSTATE codes (23505 unique, 23503 foreign key, 23502 not null, 23514 check).
  virtual Result<QueryResult> Query(std::string_view sql, std::span<const Value> params = {}) = 0;

  // A cell handed to QueryEach: text points into the engine's buffer, valid during the call.
  using CellView = std::variant<Null, int64_t, double, std::string_view>;
  // Runs one statement as Query does, handing each row to `row` as it is read instead of
  // keeping the whole answer (a large read then costs no copy of every value).
  virtual Result<void> QueryEach(std::string_view sql, std::span<const Value> params,
                                 const std::function<void(std::span<const CellView>)>& row);

  // Runs one statement and returns the number of rows it changed.
  virtual Result<int64_t> Execute(std::string_view sql, std::span<const Value> params = {}) = 0;

  // Runs a script of several statements without parameters (DDL of migrations).
  virtual Result<void> ExecuteScript(std::string_view sql) = 0;

  // Runs fn inside a savepoint: its changes are undone when it fails, the outer transaction goes
  // on.
  Result<void> Savepoint(const std::function<Result<void>(Connection&)>& fn);

  // Sets a value that SQL run later in the same transaction (triggers included) reads as
  // calamo_setting('name'); it is gone when the transaction ends, and an empty value reads as
  // NULL. This is how a write's transaction learns who makes it: the REST layer sets
  // "user_id" (the signed-in caller, empty for anon and the service role) at the start of every
  // write transaction, so a trigger can record the author of a change. Outside a transaction that
  // set it, calamo_setting answers NULL. Names are lower-case letters, digits and '_' (else 22023).
  // PostgreSQL keeps it as the transaction-local configuration parameter calamo.NAME; SQLite in the
  // connection, cleared at every BEGIN.
  virtual Result<void> SetLocal(std::string_view name, std::string_view value) = 0;
};

// Whether a SetLocal name is acceptable: 1 to 63 of [a-z0-9_].
bool ValidSettingName(std::string_view name);

enum class Access {
  kRead,   // may run beside other reads and one write
  kWrite,  // one at a time; takes the write lock at BEGIN, so it never fails half-way on a lock
  // A write whose consistency rests on row locks alone: each statement sees the rows committed
  // before it, and what it changes it locks (totals added to under the row's lock, upserts).
  // PostgreSQL runs it READ COMMITTED instead of SERIALIZABLE, so writers that only share
  // index pages or read each other's rows do not fail one another; on SQLite it is kWrite.
  kWriteRowLocks,
};

struct Migration {
  int version;      // strictly increasing within a component, never reused
  std::string sql;  // applied with ExecuteScript
  // The same change for PostgreSQL when its DDL differs; empty when `sql` serves both.
  std::string postgres = {};
};

struct OpenOptions {
  // A statement running longer is stopped and fails with SQLSTATE 57014 (status 500); 0 never
  // stops one. Migrations are not bounded.
  int64_t statement_timeout_ms = 0;
};

class Database {
 public:
  // Opens a "postgres://..." URL or else a SQLite file path
  // (created when missing). The SQLite file runs in WAL mode with synchronous writes, so a crash
  // or kill at any moment loses no committed transaction.
  static Result<std::unique_ptr<Database>> Open(const std::string& url_or_path,
                                                const OpenOptions& options = {});

  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;

  // Runs fn in one transaction on a borrowed connection: committed when fn succeeds, rolled back
  // when it fails (its error is returned).
  virtual Result<void> Transact(Access access,
                                const std::function<Result<void>(Connection&)>& fn) = 0;

  template <typename T>
  Result<T> TransactValue(Access access, const std::function<Result<T>(Connection&)>& fn) {
    std::optional<T> out;
    auto done = Transact(access, [&](Connection& c) -> Result<void> {
      auto r = fn(c);
      if (!r) return std::unexpected(std::move(r).error());
      out = std::move(*r);
      return {};
    });
    if (!done) return std::unexpected(std::move(done).error());
    return std::move(*out);
  }

  // Applies the migrations of one component (e.g. "auth", "app") that are newer than the
  // recorded version, each in its own transaction, in version order.
  Result<void> Migrate(std::string_view component, std::span<const Migration> migrations);

  // Writes the write-ahead log back into the database file (on clean shutdown).
  virtual Result<void> Checkpoint() = 0;
};

// Renders the n-th (1-based) positional parameter for a dialect: "?1" or "$1".
std::string Placeholder(Dialect dialect, int n);

}  // namespace calamo::backend::db
