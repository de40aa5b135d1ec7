#include "schema/builtin_schema.h"

namespace calamo::backend::schema {
namespace {

// Each document is a raw string literal in its own file beside the README, so that it reads as
// JSON and needs no generator step.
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
constexpr std::string_view kSupport =
#include "../../schema/support.json.inc"
    ;

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& BuiltinSchemaDocuments() {
  static const auto* documents = new std::vector<std::pair<std::string_view, std::string_view>>{
      {"app", kApp},         {"manuscript", kManuscript}, {"desktop", kDesktop},
      {"support", kSupport}, {"planner", kPlanner},
  };
  return *documents;
}

}  // namespace calamo::backend::schema
