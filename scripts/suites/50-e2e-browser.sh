#!/usr/bin/env bash
# Browser end-to-end tests: Playwright drives Debian's Chromium against the built interface,
# served by calamo-backend (or, with CALAMO_E2E_SERVER=static, by a small stand-in server).
# Usage: 50-e2e-browser.sh RESULTS_DIR
set -uo pipefail
results="$1"
root="${CALAMO_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root/e2e/browser" || exit 1

if [ ! -f "$root/interface/dist/index.html" ]; then
  (cd "$root/interface" && npm run --silent build) || exit 1
fi

# shellcheck source=../lib/common.sh
source "$root/scripts/lib/common.sh"
record_check "$results" e2e-browser.typecheck npx --no-install tsc --noEmit -p tsconfig.json

export CALAMO_ROOT="$root"
export CALAMO_E2E_JUNIT="$results/e2e-browser.xml"
export CALAMO_E2E_OUTPUT="$root/build/e2e-browser-output"
nice -n 10 npx --no-install playwright test
status=$?
[ -s "$CALAMO_E2E_JUNIT" ] || status=1
exit $status
