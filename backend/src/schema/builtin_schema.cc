/*
 * Holds the JSON schema texts built into the program and turns one of them into database tables on
 * request. A single ordered list pairs each name with its text, and MigrateBuiltinDocument
 * searches that list, so a document has to be listed there to be found by name. The matching text
 * goes through a fresh catalog, which yields the migrations for each component in the database's
 * own dialect, and these are then applied to the database.
 */
#include "schema/builtin_schema.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "catalog/migrations.h"

namespace calamo::backend::schema {
namespace {

// Each document is a raw string literal in its own file beside the README, so that it reads as
// JSON and needs no generator step.
constexpr std::string_view kAuth =
#include "../../schema/auth.json.inc"
    ;
constexpr std::string_view kRateLimits =
#include "../../schema/rate_limits.json.inc"
    ;
constexpr std::string_view kHumanCheck =
#include "../../schema/human_check.json.inc"
    ;
constexpr std::string_view kStorage =
#include "../../schema/storage.json.inc"
    ;
constexpr std::string_view kApp =
#include "../../schema/app.json.inc"
    ;
constexpr std::string_view kManuscript =
#include "../../schema/manuscript.json.inc"
    ;
constexpr std::string_view kDesktop =
#include "../../schema/desktop.json.inc"
    ;
constexpr std::string_view kPlanner =
#include "../../schema/planner.json.inc"
    ;
constexpr std::string_view kProgress =
#include "../../schema/progress.json.inc"
    ;
constexpr std::string_view kSupport =
#include "../../schema/support.json.inc"
    ;
constexpr std::string_view kEditor =
#include "../../schema/editor.json.inc"
    ;
constexpr std::string_view kCollaboration =
#include "../../schema/collaboration.json.inc"
    ;
constexpr std::string_view kAssistant =
#include "../../schema/assistant.json.inc"
    ;

}  // namespace

// The vector is built on the first call and deliberately never freed, so the returned reference
// stays valid even while other static objects are being destroyed at exit.
const std::vector<std::pair<std::string_view, std::string_view>>& BuiltinSchemaDocuments() {
  static const auto* documents = new std::vector<std::pair<std::string_view, std::string_view>>{
      // Internal documents of services that keep their own SQL.
      {"auth", kAuth},
      {"rate_limits", kRateLimits},
      {"human_check", kHumanCheck},
      {"storage", kStorage},
      // Documents served through REST.
      {"app", kApp},
      {"manuscript", kManuscript},
      {"desktop", kDesktop},
      {"support", kSupport},
      {"planner", kPlanner},
      {"editor", kEditor},
      {"collaboration", kCollaboration},
      {"progress", kProgress},
      {"assistant", kAssistant},
  };
  return *documents;
}

Result<void> MigrateBuiltinDocument(db::Database& db, std::string_view name) {
  for (const auto& [doc_name, text] : BuiltinSchemaDocuments()) {
    if (doc_name != name) continue;
    catalog::Catalog catalog;
    // With exceptions off, malformed text gives a discarded value instead of throwing, and that
    // value goes on to AddDocument.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    CALAMO_TRY(catalog.AddDocument(document, doc_name));
    CALAMO_TRY(catalog.Finish());
    // Components migrate one after another under their own names; the first failure returns at
    // once, leaving later components untouched.
    for (const auto& component : catalog.components()) {
      auto migrations = catalog::ComponentMigrations(catalog, component, db.dialect());
      if (!migrations) return std::unexpected(migrations.error());
      CALAMO_TRY(db.Migrate(component.name, *migrations));
    }
    return {};
  }
  return Fail(errors::server::kInternal, fmt::format("no built-in schema document {}", name));
}

}  // namespace calamo::backend::schema
