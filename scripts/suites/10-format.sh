#!/usr/bin/env bash
# Formatting of the C++ sources: clang-format with the root .clang-format, nothing to change.
source "$CALAMO_ROOT/scripts/lib/common.sh"
cd "$CALAMO_ROOT"
mapfile -t files < <(find base backend host tools bench \( -name node_modules -o -name build \) -prune -o \
  -type f \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print | sort)
record_check "$1" "clang-format" clang-format --dry-run --Werror "${files[@]}"
