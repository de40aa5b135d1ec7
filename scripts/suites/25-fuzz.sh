#!/usr/bin/env bash
# Fuzzes briefly with libFuzzer (clang, with address and undefined behaviour sanitizers): the
# REST query parser, the HTTP request reader with its answer guard, and the JSON input path.
# Any crash, sanitizer report or time-out fails the check.
source "$CALAMO_ROOT/scripts/lib/common.sh"
cd "$CALAMO_ROOT"

fuzz_target() { # fuzz_target NAME CORPUS MAX_LEN [SEED_DIR]
  local out="$CALAMO_ROOT/build/fuzz"
  cmake -S backend/src/fuzz -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null || return 1
  cmake --build "$out" --target "$1" || return 1
  mkdir -p "$out/$2"
  # New inputs go to build/fuzz/CORPUS; the checked-in seeds are read only.
  "$out/$1" -max_total_time="${CALAMO_FUZZ_SECONDS:-20}" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$3" "$out/$2" ${4:+"$4"}
}

fuzz_rest_parser() { fuzz_target rest_parser_fuzz corpus 4096 backend/src/fuzz/corpus; }
fuzz_http_request() { fuzz_target http_request_fuzz corpus-http 4096 backend/src/fuzz/corpus-http; }
fuzz_json_input() { fuzz_target json_input_fuzz corpus-json 4096 backend/src/fuzz/corpus-json; }

record_check "$1" "rest-parser-fuzz" fuzz_rest_parser
record_check "$1" "http-request-fuzz" fuzz_http_request
record_check "$1" "json-input-fuzz" fuzz_json_input
