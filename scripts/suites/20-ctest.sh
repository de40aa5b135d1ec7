#!/usr/bin/env bash
# The C++ unit tests of every component (GoogleTest through CTest), with a scratch PostgreSQL
# server for the tests that run on both database engines.
set -uo pipefail
source "$CALAMO_ROOT/scripts/lib/common.sh"
source "$CALAMO_ROOT/scripts/lib/postgres.sh"
cd "$CALAMO_ROOT"
pg_start || { echo "ctest: could not start PostgreSQL"; exit 1; }
trap pg_stop EXIT
ctest --test-dir "build/$CALAMO_PRESET" --output-junit "$1/ctest.xml" --output-on-failure \
  --timeout 300 -j2 | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed'
exit "${PIPESTATUS[0]}"
