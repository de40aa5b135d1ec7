#!/usr/bin/env bash
# Fuzzes the REST query parser briefly with libFuzzer (clang, with address and undefined
# behaviour sanitizers): any crash, sanitizer report or time-out fails the check.
source "$CALAMO_ROOT/scripts/lib/common.sh"
cd "$CALAMO_ROOT"

fuzz_rest_parser() {
  local out="$CALAMO_ROOT/build/fuzz"
  cmake -S backend/src/fuzz -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null || return 1
  cmake --build "$out" --target rest_parser_fuzz || return 1
  mkdir -p "$out/corpus"
  # New inputs go to build/fuzz/corpus; the checked-in seeds are read only.
  "$out/rest_parser_fuzz" -max_total_time="${CALAMO_FUZZ_SECONDS:-20}" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 "$out/corpus" backend/src/fuzz/corpus
}

record_check "$1" "rest-parser-fuzz" fuzz_rest_parser
