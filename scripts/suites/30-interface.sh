#!/usr/bin/env bash
# Interface checks: type check, lint, formatting, and the Vitest unit tests.
# Usage: 30-interface.sh RESULTS_DIR
set -uo pipefail
results="$1"
root="${CALAMO_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
# shellcheck source=../lib/common.sh
source "$root/scripts/lib/common.sh"
cd "$root/interface" || exit 1

status=0
record_check "$results" interface.typecheck npx --no-install tsc --noEmit -p tsconfig.json || status=1
record_check "$results" interface.eslint npx --no-install eslint . || status=1
record_check "$results" interface.prettier npx --no-install prettier --check . || status=1

# Vitest reports one test case per test; a crash without a report counts as a failure.
nice -n 10 npx --no-install vitest run --reporter=default --reporter=junit \
  --outputFile.junit="$results/interface-vitest.xml" || status=1
[ -s "$results/interface-vitest.xml" ] || status=1
exit $status
