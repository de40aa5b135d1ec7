// An access policy expression: SQL written by a component's developer (never by a caller) over
// the row's columns, with the caller as auth.uid() and auth.role(). The renderer substitutes
// bound parameters for the caller functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace calamo::backend::catalog {

struct PolicyExpression {
  enum class PieceKind { kSql, kUid, kRole };
  struct Piece {
    PieceKind kind = PieceKind::kSql;
    std::string sql;  // for kSql
  };
  std::string text;  // as written
  std::vector<Piece> pieces;
};

// Splits an expression into SQL and caller pieces. Rejects what a predicate never needs and
// what could end or comment out the statement it is embedded in: ';', comments, parameter
// markers, unbalanced parentheses or quotes. Errors: 500 PGRST000.
Result<PolicyExpression> ParsePolicyExpression(std::string_view text);

}  // namespace calamo::backend::catalog
