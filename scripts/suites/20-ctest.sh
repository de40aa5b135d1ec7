#!/usr/bin/env bash
# The C++ unit tests of every component (GoogleTest through CTest).
set -uo pipefail
cd "$CALAMO_ROOT"
ctest --test-dir "build/$CALAMO_PRESET" --output-junit "$1/ctest.xml" --output-on-failure \
  --timeout 300 -j2 | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' 
exit "${PIPESTATUS[0]}"
