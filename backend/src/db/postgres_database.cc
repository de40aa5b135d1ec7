#include "db/postgres_database.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "calamo/base/module.h"
#include "calamo/base/thread_annotations.h"
#include "db/connection_pool.h"

namespace calamo::backend::db {
namespace {

constexpr int kMaxConnections = 16;
constexpr int kMaxAttempts = 16;
// Attempts a write makes side by side with other writers before it waits to run alone.
constexpr int kAttemptsSideBySide = 2;
// Prepared statements kept per connection; past this the cache starts over.
constexpr size_t kMaxPrepared = 512;

// Type OIDs from PostgreSQL's catalog (pg_type.dat); stable across versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// Exact codes are tested before their class, and the order matters: 23505 gives 409 while 23502
// falls through to the "23" class and gives 400; 42501 gives 403 and would be 400 if the "42" test
// came first. Anything unlisted, such as 57014 for a timeout, is 500.
int StatusForSqlState(std::string_view state) {
  if (state == "23505" || state == "23503") return 409;
  if (state.starts_with("23") || state.starts_with("22")) return 400;
  if (state == "42501") return 403;
  if (state == "40001" || state == "40P01") return 409;
  if (state.starts_with("42")) return 400;
  return 500;
}

Error PgError(PGconn* conn, const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* detail = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
  const char* hint = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_HINT) : nullptr;
  // An error without an SQLSTATE did not come from the server, as when the connection broke, so it
  // is reported as 503 and not as a fault of the statement.
  if (!state) {
    return Error{503, "PGRST001", "The database connection failed, try again",
                 conn ? PQerrorMessage(conn) : "", ""};
  }
  std::string code = state;
  // Our own triggers raise "CODE:message" like the SQLite ones do.
  std::string message = primary ? primary : "database error";
  // P0001 is the code of a plain RAISE EXCEPTION. A trigger message "23514:Too many" becomes code
  // 23514 with message "Too many", and the status is then chosen from the new code, here 400. The
  // size test makes sure that some text remains after the colon.
  if (message.size() > 6 && message[5] == ':' && code == "P0001") {
    code = message.substr(0, 5);
    message = message.substr(6);
  }
  return Error{StatusForSqlState(code), code, message, detail ? detail : "", hint ? hint : ""};
}

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::kPostgres; }

  Result<QueryResult> Query(std::string_view sql, std::span<const Value> params) override {
    auto res = Run(sql, params);
    if (!res) return std::unexpected(res.error());
    QueryResult out;
    PGresult* r = res->get();
    const int ncol = PQnfields(r);
    const int nrow = PQntuples(r);
    for (int c = 0; c < ncol; ++c) out.columns.emplace_back(PQfname(r, c));
    out.rows.reserve(nrow);
    for (int i = 0; i < nrow; ++i) {
      std::vector<Value> row;
      row.reserve(ncol);
      for (int c = 0; c < ncol; ++c) {
        if (PQgetisnull(r, i, c)) {
          row.emplace_back(Null{});
          continue;
        }
        const char* v = PQgetvalue(r, i, c);
        // Values arrive as text, so the column's type decides how each is read. Types not listed
        // stay strings, among them numeric, and so the sum() of a bigint column.
        switch (PQftype(r, c)) {
          case kBoolOid:
            row.emplace_back(int64_t{v[0] == 't' ? 1 : 0});
            break;
          case kInt2Oid:
          case kInt4Oid:
          case kInt8Oid:
            row.emplace_back(static_cast<int64_t>(std::strtoll(v, nullptr, 10)));
            break;
          case kFloat4Oid:
          case kFloat8Oid:
            row.emplace_back(std::strtod(v, nullptr));
            break;
          default:
            row.emplace_back(std::string(v, static_cast<size_t>(PQgetlength(r, i, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  // As Query, but the text cells point into libpq's result instead of being copied.
  Result<void> QueryEach(std::string_view sql, std::span<const Value> params,
                         const std::function<void(std::span<const CellView>)>& row) override {
    auto res = Run(sql, params);
    if (!res) return std::unexpected(res.error());
    PGresult* r = res->get();
    const int ncol = PQnfields(r);
    const int nrow = PQntuples(r);
    std::vector<Oid> types(static_cast<size_t>(ncol));
    for (int c = 0; c < ncol; ++c) types[static_cast<size_t>(c)] = PQftype(r, c);
    std::vector<CellView> cells(static_cast<size_t>(ncol));
    for (int i = 0; i < nrow; ++i) {
      for (int c = 0; c < ncol; ++c) {
        auto& cell = cells[static_cast<size_t>(c)];
        if (PQgetisnull(r, i, c)) {
          cell = Null{};
          continue;
        }
        const char* v = PQgetvalue(r, i, c);
        switch (types[static_cast<size_t>(c)]) {
          case kBoolOid:
            cell = int64_t{v[0] == 't' ? 1 : 0};
            break;
          case kInt2Oid:
          case kInt4Oid:
          case kInt8Oid:
            cell = static_cast<int64_t>(std::strtoll(v, nullptr, 10));
            break;
          case kFloat4Oid:
          case kFloat8Oid:
            cell = std::strtod(v, nullptr);
            break;
          default:
            cell = std::string_view(v, static_cast<size_t>(PQgetlength(r, i, c)));
        }
      }
      row(cells);
    }
    return {};
  }

  Result<int64_t> Execute(std::string_view sql, std::span<const Value> params) override {
    auto res = Run(sql, params);
    if (!res) return std::unexpected(res.error());
    // PQcmdTuples gives an empty string for commands that have no row count, such as SAVEPOINT;
    // that counts as 0.
    const char* n = PQcmdTuples(res->get());
    return static_cast<int64_t>(n && *n ? std::strtoll(n, nullptr, 10) : 0);
  }

  Result<void> ExecuteScript(std::string_view sql) override {
    std::string text(sql);
    // PQexec accepts several statements in one text, which a prepared statement does not, and it
    // needs the terminating zero that a string_view lacks. Its result is that of the last
    // statement run, and a script may end in a SELECT, as the one taking the migration lock does,
    // so rows are a success too.
    PgResult res(PQexec(conn_, text.c_str()));
    const auto st = PQresultStatus(res.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      return std::unexpected(PgError(conn_, res.get()));
    }
    return {};
  }

  Result<void> SetLocal(std::string_view name, std::string_view value) override {
    if (!ValidSettingName(name)) {
      return Fail(errors::sqlstate::kInvalidParameter, "invalid setting name");
    }
    // is_local = true: PostgreSQL drops the value when the transaction ends, rolled back or not.
    const Value params[] = {fmt::format("calamo.{}", name), std::string(value)};
    auto r = Run("SELECT set_config($1, $2, true)", params);
    if (!r) return std::unexpected(r.error());
    return {};
  }

  // ConnectionPool finds this member and asks it before lending the connection again. PQstatus
  // reports what libpq already knows, without asking the server.
  bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }
  // A failed transaction counts as well, because it stays open until ROLLBACK.
  bool in_transaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

 private:
  Result<PgResult> Run(std::string_view sql, std::span<const Value> params) {
    // Parameters travel as text with unspecified types, so PostgreSQL infers each from its
    // use in the statement, as it does for literals.
    std::vector<std::string> storage(params.size());
    // The pointers refer to `storage` or directly to the strings in `params`. `storage` has its
    // full size from the start, because growing it would move the strings and leave pointers
    // dangling. A null pointer is how libpq is told of SQL NULL.
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
              values[i] = nullptr;
            } else if constexpr (std::is_same_v<T, int64_t>) {
              storage[i] = std::to_string(v);
              values[i] = storage[i].c_str();
            } else if constexpr (std::is_same_v<T, double>) {
              // 17 significant digits are enough to read back the same double; 0.1 is sent as
              // 0.10000000000000001.
              storage[i] = fmt::format("{:.17g}", v);
              values[i] = storage[i].c_str();
            } else {
              values[i] = v.c_str();
            }
          },
          params[i]);
    }
    // Each distinct statement is prepared once per connection and then only executed.
    std::string text(sql);
    // At most two rounds: only the first may forget the prepared statements and start again. It
    // does so only outside a transaction, since an error inside one makes the server refuse
    // further statements until it is rolled back.
    for (int attempt = 0;; ++attempt) {
      auto name = Prepared(text, static_cast<int>(params.size()));
      if (!name) return std::unexpected(name.error());
      PgResult res(PQexecPrepared(conn_, name->c_str(), static_cast<int>(params.size()),
                                  values.data(), nullptr, nullptr, 0));
      const auto st = PQresultStatus(res.get());
      if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return res;
      const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
      if (attempt == 0 && state && std::string_view(state) == "0A000" &&
          PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        // "cached plan must not change result type": a migration changed a table under it.
        Forget();
        continue;
      }
      return std::unexpected(PgError(conn_, res.get()));
    }
  }

  // The cache is keyed by the SQL as the caller wrote it, so a hit skips the rewriting as well. A
  // statement that fails to prepare is not stored. Values belong in parameters: SQL with values
  // written into it would fill the cache with entries used once.
  Result<std::string> Prepared(const std::string& sql, int nparams) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return it->second;
    if (prepared_.size() >= kMaxPrepared) Forget();
    const std::string translated = PostgresParameters(sql);
    std::string name = fmt::format("calamo_{}", next_statement_++);
    PgResult res(PQprepare(conn_, name.c_str(), translated.c_str(), nparams, nullptr));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
      return std::unexpected(PgError(conn_, res.get()));
    }
    prepared_.emplace(sql, name);
    return name;
  }

  // DEALLOCATE is sent only where the server would accept it; in a failed transaction it would be
  // refused. The local names are dropped in either case, and statements left on the server cannot
  // clash with later ones because next_statement_ is not reset.
  void Forget() {
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE ||
        PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
      PgResult res(PQexec(conn_, "DEALLOCATE ALL"));
    }
    prepared_.clear();
  }

  PGconn* conn_;
  std::unordered_map<std::string, std::string> prepared_;
  uint64_t next_statement_ = 0;
};

// Serializable writers that read the same tables (the policies' subqueries, the totals the
// triggers keep) fail one another's commits, and under load a writer can fail every retry. The
// gate lets writers run side by side, and lets one that has already failed run alone in this
// instance: no other writer here starts until it is done, so its retry cannot meet one of ours.
// Waiting writers hold no connection. A transaction opened inside another on the same thread
// passes the gate untouched (it would otherwise wait for itself).
class WriteGate {
 public:
  static bool Nested() { return depth_ > 0; }

  class Shared {
   public:
    explicit Shared(WriteGate& gate) : gate_(gate) {
      gate_.Enter(false);
      ++depth_;
    }
    ~Shared() {
      --depth_;
      gate_.Leave(false);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

   private:
    WriteGate& gate_;
  };

  class Alone {
   public:
    explicit Alone(WriteGate& gate) : gate_(gate) {
      gate_.Enter(true);
      ++depth_;
    }
    ~Alone() {
      --depth_;
      gate_.Leave(true);
    }
    Alone(const Alone&) = delete;
    Alone& operator=(const Alone&) = delete;

   private:
    WriteGate& gate_;
  };

 private:
  void Enter(bool alone) {
    MutexLock lock(mutex_);
    if (alone) {
      ++waiting_alone_;
      while (alone_ || side_by_side_ > 0) mutex_.Wait(changed_);
      --waiting_alone_;
      alone_ = true;
    } else {
      // Writers waiting to run alone go first, so they are not starved by a stream of new ones.
      while (alone_ || waiting_alone_ > 0) mutex_.Wait(changed_);
      ++side_by_side_;
    }
  }

  void Leave(bool alone) {
    MutexLock lock(mutex_);
    if (alone) {
      alone_ = false;
    } else {
      --side_by_side_;
    }
    changed_.notify_all();
  }

  static thread_local int depth_;
  Mutex mutex_;
  std::condition_variable changed_;
  int side_by_side_ CALAMO_GUARDED_BY(mutex_) = 0;
  int waiting_alone_ CALAMO_GUARDED_BY(mutex_) = 0;
  bool alone_ CALAMO_GUARDED_BY(mutex_) = false;
};

thread_local int WriteGate::depth_ = 0;

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string url, const OpenOptions& options)
      : url_(std::move(url)), options_(options) {}

  Dialect dialect() const override { return Dialect::kPostgres; }

  Result<void> Transact(Access access,
                        const std::function<Result<void>(Connection&)>& fn) override {
    std::mt19937 jitter(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
      Result<void> result;
      if (access == Access::kRead || WriteGate::Nested()) {
        result = Attempt(access, fn);
      } else if (attempt <= kAttemptsSideBySide) {
        WriteGate::Shared turn(gate_);
        result = Attempt(access, fn);
      } else {
        WriteGate::Alone turn(gate_);
        result = Attempt(access, fn);
      }
      const bool retry =
          !result && (result.error().code == "40001" || result.error().code == "40P01");
      if (!retry || attempt == kMaxAttempts) return result;
      // Random back-off, growing to at most 100 ms, so that writers colliding on one row (a
      // total kept by a trigger) take turns.
      std::this_thread::sleep_for(std::chrono::milliseconds(
          std::uniform_int_distribution<int>(1, std::min(100, 2 << attempt))(jitter)));
    }
  }

  // The server looks after its own write-ahead log, so there is nothing to do on shutdown.
  Result<void> Checkpoint() override { return {}; }

  Result<std::unique_ptr<PostgresConnection>> NewConnection() {
    PGconn* raw = PQconnectdb(url_.c_str());
    // PQconnectdb returns an object even when connecting failed, and it must be released. The
    // message is copied first because it belongs to that object. A null pointer, for lack of
    // memory, also ends up here, as its status is not CONNECTION_OK.
    if (PQstatus(raw) != CONNECTION_OK) {
      std::string msg = raw ? PQerrorMessage(raw) : "out of memory";
      PQfinish(raw);
      return Fail(errors::rest::kDatabaseUnavailable, "Could not connect to the database", msg);
    }
    auto conn = std::make_unique<PostgresConnection>(raw);
    // These settings last as long as the connection; Migrate lifts the timeout for its own
    // transactions with SET LOCAL. Conforming strings make a backslash an ordinary character,
    // which is how PostgresParameters reads quoted text. A negative timeout becomes 0, which means
    // no limit.
    CALAMO_TRY(conn->ExecuteScript(
        fmt::format("SET client_min_messages = warning; SET TIME ZONE 'UTC'; SET "
                    "standard_conforming_strings = on; SET statement_timeout = {}",
                    std::max<int64_t>(0, options_.statement_timeout_ms))));
    return conn;
  }

 private:
  static Result<void> RunIn(PostgresConnection& c, Access access,
                            const std::function<Result<void>(Connection&)>& fn) {
    CALAMO_TRY(c.ExecuteScript(access == Access::kWrite ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                               : access == Access::kWriteRowLocks
                                   ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                                   : "BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY"));
    auto r = fn(c);
    if (!r) {
      (void)c.ExecuteScript("ROLLBACK");
      return r;
    }
    auto commit = c.ExecuteScript("COMMIT");
    if (!commit) {
      // A COMMIT refused for a serialization failure has ended the transaction already.
      if (c.in_transaction()) (void)c.ExecuteScript("ROLLBACK");
      return commit;
    }
    return {};
  }

  Result<void> Attempt(Access access, const std::function<Result<void>(Connection&)>& fn) {
    auto conn = pool_.Borrow();
    if (!conn) return std::unexpected(conn.error());
    auto result = RunIn(**conn, access, fn);
    pool_.Return(std::move(*conn));
    return result;
  }

  std::string url_;
  OpenOptions options_;
  WriteGate gate_;
  // Declared last, so it is destroyed before the members that its factory reads. The factory keeps
  // `this`, so the object must stay at its address. Connections are opened on demand by Borrow().
  ConnectionPool<PostgresConnection> pool_{kMaxConnections, [this] { return NewConnection(); }};
};

}  // namespace

// What SQL shared with SQLite expects of the engine: booleans compare with the integers 0 and 1
// (SQLite stores booleans as integers, so policies and triggers may write `done = 1`), and
// calamo_now() gives the current time in the stored text form of timestamptz columns, for
// triggers.
const Migration kCompatibility[] = {
    {1, "", R"sql(
CREATE FUNCTION calamo_now() RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS
  $$SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"')$$;
CREATE FUNCTION calamo_bool_eq_int(boolean, integer) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT $1 = ($2 <> 0)';
CREATE FUNCTION calamo_int_eq_bool(integer, boolean) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT ($1 <> 0) = $2';
CREATE FUNCTION calamo_bool_ne_int(boolean, integer) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT $1 <> ($2 <> 0)';
CREATE FUNCTION calamo_int_ne_bool(integer, boolean) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT ($1 <> 0) <> $2';
CREATE OPERATOR = (LEFTARG = boolean, RIGHTARG = integer, FUNCTION = calamo_bool_eq_int,
                   COMMUTATOR = =, NEGATOR = <>);
CREATE OPERATOR = (LEFTARG = integer, RIGHTARG = boolean, FUNCTION = calamo_int_eq_bool,
                   COMMUTATOR = =, NEGATOR = <>);
CREATE OPERATOR <> (LEFTARG = boolean, RIGHTARG = integer, FUNCTION = calamo_bool_ne_int,
                    COMMUTATOR = <>, NEGATOR = =);
CREATE OPERATOR <> (LEFTARG = integer, RIGHTARG = boolean, FUNCTION = calamo_int_ne_bool,
                    COMMUTATOR = <>, NEGATOR = =);
)sql"},
    // The value Connection::SetLocal gave NAME in this transaction, NULL when none (SQLite has
    // a function of the same name on every connection).
    {2, "", R"sql(
CREATE FUNCTION calamo_setting(name text) RETURNS text LANGUAGE sql STABLE PARALLEL SAFE AS
  $$SELECT nullif(current_setting('calamo.' || name, true), '')$$;
)sql"},
};

namespace {

class Engine final : public PostgresEngine {
 public:
  Result<std::unique_ptr<Database>> Open(const std::string& url,
                                         const OpenOptions& options) const override {
    auto db = std::make_unique<PostgresDatabase>(url, options);
    auto probe = db->NewConnection();
    if (!probe) return std::unexpected(probe.error());
    CALAMO_TRY(db->Migrate("calamo_postgres", kCompatibility));
    return db;
  }
};

const Engine kEngine;

}  // namespace
}  // namespace calamo::backend::db

CALAMO_DEFINE_MODULE(calamo::backend::db::PostgresEngine, calamo::backend::db::kEngine)
