#!/usr/bin/env bash
# The desktop program under Xvfb, driven through WebKitWebDriver: window, embedded interface,
# bridge, refused commands, local storage across runs, exit status, menu and deep links (also those
# that come before the page is ready), text saved when the window closes or the program gets
# SIGTERM, the writing workspace's main path (a new
# book, chapters and sections made, renamed and moved), a picture uploaded through the image
# field and the theme kept across runs, the section review with and without a language model, and a
# self-update from a local release server.
# Usage: 60-desktop.sh RESULTS_DIR
set -uo pipefail
results="$1"
root="${CALAMO_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
bin="${CALAMO_BIN:-$root/build/${CALAMO_PRESET:-release}/bin}"

for program in calamo-desktop calamo-desktop-update-test; do
  if [ ! -x "$bin/$program" ]; then
    echo "desktop: $bin/$program was not built"
    exit 1
  fi
done

cd "$root/e2e/desktop" || exit 1
# A runtime folder of this run's own: the accessibility bus (through which the tests answer the
# program's dialogs) puts its socket there, and without one in the user's cache folder, where a
# second run on the same machine would replace it.
runtime_dir="$(mktemp -d)"
trap 'rm -rf "$runtime_dir"' EXIT
# -a picks a free display; the screen is larger than the 1200 x 800 window so it fits whole.
# A private session bus that ends with the tests; without one the toolkit autolaunches a bus
# that outlives them for a while.
CALAMO_BIN="$bin" XDG_RUNTIME_DIR="$runtime_dir" timeout 900 dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$results/desktop.xml" \
  desktop.test.mjs links.test.mjs autosave.test.mjs workspace.test.mjs settings.test.mjs review.test.mjs library.test.mjs update.test.mjs
status=$?
[ -s "$results/desktop.xml" ] || status=1
exit $status
