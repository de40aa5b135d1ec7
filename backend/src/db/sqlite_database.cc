#include "db/sqlite_database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "calamo/base/thread_annotations.h"
#include "common/error_catalog.h"
#include "db/connection_pool.h"
#include "db/packed_text.h"

namespace calamo::backend::db {
namespace {

constexpr int kMaxConnections = 16;

// How calamo_unpack() reports a damaged frame: SQLite keeps only a message for an error raised
// by a function, so the message starts with the code, which SqliteError() turns back into it.
constexpr std::string_view kDamagedPrefix = "XX001:";

// Maps SQLite's failures to PostgreSQL's SQLSTATE codes, which clients key behaviour on. The
// message stays generic where SQLite's text would reveal statement internals.
Error SqliteError(sqlite3* db, int rc) {
  const int ext = sqlite3_extended_errcode(db);
  std::string msg = sqlite3_errmsg(db);
  switch (ext) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return Error{409, "23505", "duplicate key value violates unique constraint", msg, ""};
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return Error{409, "23503", "insert or update violates foreign key constraint", msg, ""};
    case SQLITE_CONSTRAINT_NOTNULL:
      return Error{400, "23502", "null value violates not-null constraint", msg, ""};
    case SQLITE_CONSTRAINT_CHECK:
      return Error{400, "23514", "new row violates check constraint", msg, ""};
    default:
      break;
  }
  if ((rc & 0xff) == SQLITE_CONSTRAINT) {
    // RAISE(ABORT, ...) from our triggers carries "CODE:message". A column a caller may not
    // write (42501) is refused as PostgreSQL refuses it, with 403.
    auto colon = msg.find(':');
    if (colon == 5) {
      std::string code = msg.substr(0, 5);
      const int status = code == "42501" ? 403 : 400;
      return Error{status, std::move(code), msg.substr(colon + 1), "", ""};
    }
    return Error{400, "23000", "constraint violation", msg, ""};
  }
  if ((rc & 0xff) == SQLITE_INTERRUPT) {
    return MakeError(errors::sqlstate::kStatementTimeout,
                     "canceling statement due to statement timeout");
  }
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
    return Error{503, "PGRST001", "The database is busy, try again", "", ""};
  }
  // calamo_unpack() of a damaged frame: the code its message carries (see UnpackFunction).
  if (msg.starts_with(kDamagedPrefix)) {
    return MakeError(errors::sqlstate::kDamagedData, msg.substr(kDamagedPrefix.size()));
  }
  return Error{500, "XX000", "database error", msg, ""};
}

// Prepared statements of one connection, kept by their SQL text. A request's statements are
// the same text each time (values are bound), and preparing one compiles its policies'
// subqueries and the programs of every trigger it fires: for a section save that was most of
// the time spent holding the write lock. A statement is taken out while it runs, so a statement
// run inside another's row callback gets one of its own; the least recently used goes when
// the cache is full. SQLite prepares a kept statement again by itself after a schema change.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // Answers the statement for `sql`, prepared now unless one was kept; nullptr and the code on
  // failure.
  sqlite3_stmt* Take(std::string_view sql, int* rc) {
    auto it = by_sql_.find(sql);
    if (it != by_sql_.end()) {
      sqlite3_stmt* stmt = it->second->second;
      lru_.erase(it->second);
      by_sql_.erase(it);
      *rc = SQLITE_OK;
      return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (*rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    return stmt;
  }

  // Gives a statement back once it has run (or failed): reset, its values unbound, and kept.
  void Give(std::string_view sql, sqlite3_stmt* stmt) {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (by_sql_.contains(sql)) {  // the same text ran nested in itself: keep one
      sqlite3_finalize(stmt);
      return;
    }
    if (lru_.size() >= kCapacity) {
      by_sql_.erase(std::string_view(lru_.back().first));
      sqlite3_finalize(lru_.back().second);
      lru_.pop_back();
    }
    lru_.emplace_front(std::string(sql), stmt);
    by_sql_.emplace(std::string_view(lru_.front().first), lru_.begin());
  }

  void Clear() {
    by_sql_.clear();
    for (auto& [sql, stmt] : lru_) sqlite3_finalize(stmt);
    lru_.clear();
  }

 private:
  static constexpr size_t kCapacity = 64;
  using Entry = std::pair<std::string, sqlite3_stmt*>;
  sqlite3* db_;
  std::list<Entry> lru_;  // most recently used first; the keys of by_sql_ point into it
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_sql_;
};

class Statement {
 public:
  Statement(sqlite3* db, StatementCache& cache, std::string_view sql)
      : db_(db), cache_(cache), sql_(sql) {
    stmt_ = cache_.Take(sql, &rc_);
  }
  ~Statement() { cache_.Give(sql_, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Result<void> Bind(std::span<const Value> params) {
    if (rc_ != SQLITE_OK) return std::unexpected(SqliteError(db_, rc_));
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, so params[0] fills ?1. A parameter left without a value
      // reads as NULL, while a surplus value makes the bind fail.
      const int idx = static_cast<int>(i) + 1;
      int rc = std::visit(
          [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
              return sqlite3_bind_null(stmt_, idx);
            } else if constexpr (std::is_same_v<T, int64_t>) {
              return sqlite3_bind_int64(stmt_, idx, v);
            } else if constexpr (std::is_same_v<T, double>) {
              return sqlite3_bind_double(stmt_, idx, v);
            } else {
              // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement doesn't depend
              // on how long the caller's string lives.
              return sqlite3_bind_text64(stmt_, idx, v.data(), v.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            }
          },
          params[i]);
      if (rc != SQLITE_OK) return std::unexpected(SqliteError(db_, rc));
    }
    return {};
  }

  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3* db_;
  StatementCache& cache_;
  std::string_view sql_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

class SqliteConnection final : public Connection {
 public:
  using Clock = std::chrono::steady_clock;

  SqliteConnection(sqlite3* db, int64_t statement_timeout_ms)
      : db_(db), statements_(db), timeout_(statement_timeout_ms) {
    // Called every few thousand virtual machine steps; a non-zero answer interrupts the
    // statement (SQLITE_INTERRUPT).
    if (timeout_.count() > 0)
      sqlite3_progress_handler(db_, 4000, &SqliteConnection::Progress, this);
    // Not SQLITE_DIRECTONLY: triggers must be able to call it. Not deterministic either: its
    // answer changes between transactions.
    sqlite3_create_function_v2(db_, "calamo_setting", 1, SQLITE_UTF8, this,
                               &SqliteConnection::SettingFunction, nullptr, nullptr, nullptr);
    // The codec of compressed columns (db/packed_text.h): the REST layer packs their values on
    // write and unpacks them on read; triggers and procedures use the same two functions.
    sqlite3_create_function_v2(db_, "calamo_pack", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &PackFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "calamo_unpack", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &UnpackFunction, nullptr, nullptr, nullptr);
  }
  ~SqliteConnection() override {
    statements_.Clear();
    sqlite3_close_v2(db_);
  }

  Dialect dialect() const override { return Dialect::kSqlite; }

  Result<QueryResult> Query(std::string_view sql, std::span<const Value> params) override {
    const Deadline deadline(*this);
    Statement st(db_, statements_, sql);
    CALAMO_TRY(st.Bind(params));
    QueryResult out;
    const int ncol = sqlite3_column_count(st.get());
    for (int i = 0; i < ncol; ++i) out.columns.emplace_back(sqlite3_column_name(st.get(), i));
    for (;;) {
      int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return std::unexpected(SqliteError(db_, rc));
      std::vector<Value> row;
      row.reserve(ncol);
      for (int i = 0; i < ncol; ++i) {
        switch (sqlite3_column_type(st.get(), i)) {
          case SQLITE_NULL:
            row.emplace_back(Null{});
            break;
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(st.get(), i)));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(st.get(), i));
            break;
          default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
            row.emplace_back(std::string(text ? text : "",
                                         static_cast<size_t>(sqlite3_column_bytes(st.get(), i))));
          }
        }
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  Result<void> QueryEach(std::string_view sql, std::span<const Value> params,
                         const std::function<void(std::span<const CellView>)>& row) override {
    const Deadline deadline(*this);
    Statement st(db_, statements_, sql);
    CALAMO_TRY(st.Bind(params));
    const int ncol = sqlite3_column_count(st.get());
    std::vector<CellView> cells(static_cast<size_t>(ncol));
    for (;;) {
      int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return std::unexpected(SqliteError(db_, rc));
      for (int i = 0; i < ncol; ++i) {
        auto& cell = cells[static_cast<size_t>(i)];
        switch (sqlite3_column_type(st.get(), i)) {
          case SQLITE_NULL:
            cell = Null{};
            break;
          case SQLITE_INTEGER:
            cell = static_cast<int64_t>(sqlite3_column_int64(st.get(), i));
            break;
          case SQLITE_FLOAT:
            cell = sqlite3_column_double(st.get(), i);
            break;
          default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
            cell = std::string_view(text ? text : "",
                                    static_cast<size_t>(sqlite3_column_bytes(st.get(), i)));
          }
        }
      }
      row(cells);
    }
    return {};
  }

  Result<int64_t> Execute(std::string_view sql, std::span<const Value> params) override {
    const Deadline deadline(*this);
    Statement st(db_, statements_, sql);
    CALAMO_TRY(st.Bind(params));
    for (;;) {
      int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return std::unexpected(SqliteError(db_, rc));
    }
    return static_cast<int64_t>(sqlite3_changes64(db_));
  }

  Result<void> ExecuteScript(std::string_view sql) override {
    // sqlite3_exec needs a zero-terminated string, which a string_view doesn't promise.
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      Error e = SqliteError(db_, rc);
      sqlite3_free(err);
      return std::unexpected(std::move(e));
    }
    return {};
  }

  Result<void> SetLocal(std::string_view name, std::string_view value) override {
    if (!ValidSettingName(name)) {
      return Fail(errors::sqlstate::kInvalidParameter, "invalid setting name");
    }
    settings_[std::string(name)] = std::string(value);
    return {};
  }

  // Called at every BEGIN: a setting lives for one transaction only, so a connection returned
  // to the pool carries nothing into the next caller's transaction.
  void ClearSettings() { settings_.clear(); }

  sqlite3* raw() { return db_; }

 private:
  static void SettingFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* self = static_cast<SqliteConnection*>(sqlite3_user_data(ctx));
    const unsigned char* name = argc == 1 ? sqlite3_value_text(argv[0]) : nullptr;
    if (!name) {
      sqlite3_result_null(ctx);
      return;
    }
    auto it = self->settings_.find(reinterpret_cast<const char*>(name));
    if (it == self->settings_.end() || it->second.empty()) {
      sqlite3_result_null(ctx);
      return;
    }
    sqlite3_result_text64(ctx, it->second.data(), it->second.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  static void PackFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) != SQLITE_TEXT) {
      // NULL, numbers, and BLOBs (packed already) stay as they are.
      sqlite3_result_value(ctx, v);
      return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const std::string_view plain(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    auto packed = PackText(plain);
    if (!packed) {
      sqlite3_result_value(ctx, v);
      return;
    }
    sqlite3_result_blob64(ctx, packed->data(), packed->size(), SQLITE_TRANSIENT);
  }

  static void UnpackFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) != SQLITE_BLOB) {
      sqlite3_result_value(ctx, v);
      return;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
    const std::string_view blob(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    if (!IsPacked(blob)) {
      sqlite3_result_value(ctx, v);
      return;
    }
    auto text = UnpackText(blob);
    if (!text) {
      const std::string message = std::string(kDamagedPrefix) + text.error().message;
      sqlite3_result_error(ctx, message.c_str(), -1);
      return;
    }
    sqlite3_result_text64(ctx, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  // Bounds the statements run while it lives; scripts (migrations, BEGIN, COMMIT) have none.
  class Deadline {
   public:
    explicit Deadline(SqliteConnection& c) : c_(c) {
      // Each statement gets the full allowance: with 5000 ms, two queries in one transaction may
      // take 5000 ms each.
      if (c_.timeout_.count() > 0) c_.deadline_ = Clock::now() + c_.timeout_;
    }
    ~Deadline() { c_.deadline_.reset(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

   private:
    SqliteConnection& c_;
  };

  static int Progress(void* self) {
    const auto& deadline = static_cast<SqliteConnection*>(self)->deadline_;
    // Without a deadline the answer is 0, so scripts on the same connection run on undisturbed.
    return deadline && Clock::now() > *deadline ? 1 : 0;
  }

  sqlite3* db_;
  StatementCache statements_;
  std::chrono::milliseconds timeout_;
  std::optional<Clock::time_point> deadline_;
  std::map<std::string, std::string, std::less<>> settings_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::string path, const OpenOptions& options)
      : path_(std::move(path)), options_(options) {}

  ~SqliteDatabase() override CALAMO_EXCLUDES(checkpoint_mutex_) {
    std::thread checkpointer;
    {
      MutexLock lock(checkpoint_mutex_);
      stopping_ = true;
      checkpoint_changed_.notify_all();
      checkpointer = std::move(checkpointer_);
    }
    if (checkpointer.joinable()) checkpointer.join();
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  Dialect dialect() const override { return Dialect::kSqlite; }

  Result<std::unique_ptr<SqliteConnection>> NewConnection() {
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
      sqlite3_close_v2(raw);
      return Fail(errors::rest::kInternal, "Could not open the database", msg);
    }
    auto conn = std::make_unique<SqliteConnection>(raw, options_.statement_timeout_ms);
    sqlite3_busy_timeout(raw, 10000);
    sqlite3_extended_result_codes(raw, 1);
    // Switching a new database to WAL takes a lock that SQLite does not wait for with the busy
    // handler: a second program opening the same new file at that moment is told "busy". Such
    // a start waits and tries again for as long as the busy timeout would have waited.
    constexpr std::string_view kSetup =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
        " PRAGMA recursive_triggers=ON;";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto setup = conn->ExecuteScript(kSetup);
      if (setup) break;
      if (setup.error().code != "PGRST001" || std::chrono::steady_clock::now() > give_up)
        return std::unexpected(setup.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return conn;
  }

  // Writes run one at a time on a connection of their own. A connection drops its page cache
  // whenever another connection has changed the database since its last transaction, so writes
  // spread over the pool would each start cold and read the tables' pages again; the writer's
  // cache stays valid from one write to the next.
  Result<void> Transact(Access access, const std::function<Result<void>(Connection&)>& fn) override
      CALAMO_EXCLUDES(write_mutex_) {
    if (access == Access::kRead) return TransactOnPool(access, fn);
    MutexLock write_lock(write_mutex_);
    auto writer = Writer();
    if (!writer) return std::unexpected(writer.error());
    auto result = RunIn(**writer, access, fn);
    // A transaction its rollback could not end is not carried into the next write.
    if (!sqlite3_get_autocommit((*writer)->raw())) writer_.reset();
    return result;
  }

  Result<void> Checkpoint() override CALAMO_EXCLUDES(write_mutex_) {
    MutexLock write_lock(write_mutex_);
    auto writer = Writer();
    if (!writer) return std::unexpected(writer.error());
    sqlite3* raw = (*writer)->raw();
    // The checkpoint thread's passive checkpoint may be running: it ends on its own, so this
    // one waits for it as long as the busy timeout would wait for a lock.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      int rc =
          sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      if (rc == SQLITE_OK) return {};
      if (rc != SQLITE_BUSY || std::chrono::steady_clock::now() > give_up)
        return std::unexpected(SqliteError(raw, rc));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  Result<SqliteConnection*> Writer() CALAMO_REQUIRES(write_mutex_) {
    if (!writer_) {
      auto conn = NewConnection();
      if (!conn) return std::unexpected(conn.error());
      writer_ = std::move(*conn);
      // Replaces SQLite's automatic checkpoint, which would copy the log into the database
      // (and sync it) inside the commit that crossed the threshold, while every other write
      // waits: the longest waits of a save came from there.
      sqlite3_wal_hook(writer_->raw(), &SqliteDatabase::LogGrew, this);
      // The writer keeps the tables' pages it touches (the manuscript's indexes and the rows
      // being edited) between writes: up to 32 MiB, allocated as used.
      (void)writer_->ExecuteScript("PRAGMA cache_size=-32768");
    }
    return writer_.get();
  }

  // After each commit of the writer, with the log's length in pages. Past SQLite's default
  // threshold the checkpoint thread copies the log into the database beside the writes (a
  // passive checkpoint waits for nobody and stops short of pages a reader still needs).
  static int LogGrew(void* self, sqlite3* /*db*/, const char* /*name*/, int pages) {
    constexpr int kCheckpointPages = 1000;
    if (pages >= kCheckpointPages) static_cast<SqliteDatabase*>(self)->WantCheckpoint();
    return SQLITE_OK;
  }

  void WantCheckpoint() CALAMO_EXCLUDES(checkpoint_mutex_) {
    MutexLock lock(checkpoint_mutex_);
    if (stopping_) return;
    checkpoint_wanted_ = true;
    if (!checkpointer_.joinable()) checkpointer_ = std::thread([this] { CheckpointLoop(); });
    checkpoint_changed_.notify_all();
  }

  void CheckpointLoop() CALAMO_EXCLUDES(checkpoint_mutex_) {
    std::unique_ptr<SqliteConnection> conn;
    for (;;) {
      {
        MutexLock lock(checkpoint_mutex_);
        while (!checkpoint_wanted_ && !stopping_) checkpoint_mutex_.Wait(checkpoint_changed_);
        if (stopping_) return;
        checkpoint_wanted_ = false;
      }
      if (!conn) {
        auto opened = NewConnection();
        if (!opened) continue;  // tried again at the next request for a checkpoint
        conn = std::move(*opened);
      }
      (void)sqlite3_wal_checkpoint_v2(conn->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
    }
  }

  Result<void> TransactOnPool(Access access, const std::function<Result<void>(Connection&)>& fn) {
    auto conn = pool_.Borrow();
    if (!conn) return std::unexpected(conn.error());
    auto result = RunIn(**conn, access, fn);
    pool_.Return(std::move(*conn));
    return result;
  }

  static Result<void> RunIn(SqliteConnection& c, Access access,
                            const std::function<Result<void>(Connection&)>& fn) {
    c.ClearSettings();
    CALAMO_TRY(c.ExecuteScript(access != Access::kRead ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    auto r = fn(c);
    if (!r) {
      (void)c.ExecuteScript("ROLLBACK");
      return r;
    }
    auto commit = c.ExecuteScript("COMMIT");
    if (!commit) {
      (void)c.ExecuteScript("ROLLBACK");
      return commit;
    }
    return {};
  }

  std::string path_;
  OpenOptions options_;
  Mutex write_mutex_;  // one write transaction (or checkpoint) at a time
  std::unique_ptr<SqliteConnection> writer_ CALAMO_GUARDED_BY(write_mutex_);
  Mutex checkpoint_mutex_;
  std::condition_variable checkpoint_changed_;  // a checkpoint is wanted, or the database closes
  bool checkpoint_wanted_ CALAMO_GUARDED_BY(checkpoint_mutex_) = false;
  bool stopping_ CALAMO_GUARDED_BY(checkpoint_mutex_) = false;
  std::thread checkpointer_ CALAMO_GUARDED_BY(checkpoint_mutex_);  // started at the first want
  ConnectionPool<SqliteConnection> pool_{kMaxConnections, [this] { return NewConnection(); }};
};

}  // namespace

Result<std::unique_ptr<Database>> OpenSqlite(const std::string& path, const OpenOptions& options) {
  if (sqlite3_threadsafe() == 0) {
    return Fail(errors::rest::kInternal, "SQLite was built without thread support");
  }
  // SQLite counts the memory it allocates under one process-wide mutex, which every request's
  // allocations then queue on. Nothing here reads the counts. This only takes effect before
  // the library's first use in the process (later it is refused, harmlessly).
  static std::once_flag memory_counting;
  std::call_once(memory_counting, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  auto db = std::make_unique<SqliteDatabase>(path, options);
  // Open one connection now so that a bad path fails at start, not on the first request.
  auto probe = db->Transact(Access::kRead, [](Connection&) -> Result<void> { return {}; });
  if (!probe) return std::unexpected(probe.error());
  return db;
}

}  // namespace calamo::backend::db
