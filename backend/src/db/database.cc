#include "db/database.h"

#include <fmt/format.h>

namespace calamo::backend::db {

std::string Placeholder(Dialect dialect, int n) {
  return dialect == Dialect::kSqlite ? fmt::format("?{}", n) : fmt::format("${}", n);
}

Result<void> Connection::QueryEach(std::string_view sql, std::span<const Value> params,
                                   const std::function<void(std::span<const CellView>)>& row) {
  auto result = Query(sql, params);
  if (!result) return std::unexpected(result.error());
  std::vector<CellView> cells;
  for (const auto& r : result->rows) {
    cells.clear();
    for (const auto& v : r) {
      std::visit([&](const auto& x) { cells.emplace_back(CellView(x)); }, v);
    }
    row(cells);
  }
  return {};
}

bool ValidSettingName(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Result<void> Connection::Savepoint(const std::function<Result<void>(Connection&)>& fn) {
  CALAMO_TRY(Execute("SAVEPOINT calamo_sp"));
  auto r = fn(*this);
  if (!r) {
    // The savepoint is undone and released; the outer transaction stays usable.
    (void)Execute("ROLLBACK TO SAVEPOINT calamo_sp");
    (void)Execute("RELEASE SAVEPOINT calamo_sp");
    return r;
  }
  CALAMO_TRY(Execute("RELEASE SAVEPOINT calamo_sp"));
  return {};
}

Result<void> Database::Migrate(std::string_view component, std::span<const Migration> migrations) {
  // Several service instances may start at once on one PostgreSQL database: a transaction-scoped
  // advisory lock lets one of them apply each migration while the others wait and then skip it
  // (see below for those whose snapshot is older than the record).
  const auto lock = [this](Connection& c) -> Result<void> {
    if (dialect() != Dialect::kPostgres) return {};
    // A migration may rewrite a large table: the statement timeout does not apply to it.
    return c.ExecuteScript(
        "SET LOCAL statement_timeout = 0; SELECT pg_advisory_xact_lock(720170001)");
  };
  CALAMO_TRY(Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
    CALAMO_TRY(lock(c));
    return c.ExecuteScript(
        "CREATE TABLE IF NOT EXISTS calamo_migrations ("
        " component TEXT NOT NULL, version INTEGER NOT NULL, applied_at TEXT NOT NULL,"
        " PRIMARY KEY (component, version))");
  }));
  for (const auto& m : migrations) {
    auto applied = Transact(Access::kWrite, [&](Connection& c) -> Result<void> {
      CALAMO_TRY(lock(c));
      const Value params[] = {std::string(component), int64_t{m.version}};
      auto found = c.Query(fmt::format("SELECT 1 FROM calamo_migrations WHERE component = {} AND "
                                       "version = {}",
                                       Placeholder(dialect(), 1), Placeholder(dialect(), 2)),
                           params);
      if (!found) return std::unexpected(found.error());
      if (!found->rows.empty()) return {};
      CALAMO_TRY(c.ExecuteScript(dialect() == Dialect::kPostgres && !m.postgres.empty() ? m.postgres
                                                                                        : m.sql));
      const Value rec[] = {std::string(component), int64_t{m.version}};
      auto ins = c.Execute(
          fmt::format("INSERT INTO calamo_migrations (component, version, applied_at) VALUES "
                      "({}, {}, CURRENT_TIMESTAMP)",
                      Placeholder(dialect(), 1), Placeholder(dialect(), 2)),
          rec);
      if (!ins) return std::unexpected(ins.error());
      return {};
    });
    if (!applied) {
      // A write transaction's snapshot is taken when it asks for the lock, so one that waited
      // while another instance applied this version does not see its record and fails running
      // it again. A new transaction sees the record: then the version is in place.
      auto recorded = Transact(Access::kRead, [&](Connection& c) -> Result<void> {
        const Value params[] = {std::string(component), int64_t{m.version}};
        auto found = c.Query(fmt::format("SELECT 1 FROM calamo_migrations WHERE component = {} "
                                         "AND version = {}",
                                         Placeholder(dialect(), 1), Placeholder(dialect(), 2)),
                             params);
        if (!found) return std::unexpected(found.error());
        if (found->rows.empty()) return std::unexpected(applied.error());
        return {};
      });
      if (recorded) continue;
      return std::unexpected(WithContext(
          applied.error(), fmt::format("migration {} version {}", component, m.version)));
    }
  }
  return {};
}

}  // namespace calamo::backend::db
