#!/usr/bin/env bash
# Runs calamo-backend-bench on both engines: SQLite, and a scratch PostgreSQL server started
# here (loopback only, durable settings: fsync on, as SQLite's synchronous=FULL; stopped
# afterwards). The section text is a generated novel (bench/book/gen.py, deterministic). Extra
# arguments go to the benchmark; CALAMO_BENCH_BIN names another build of it to run.
set -euo pipefail
CALAMO_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$CALAMO_ROOT/scripts/lib/common.sh"
source "$CALAMO_ROOT/scripts/lib/postgres.sh"
text_dir="$(mktemp -d /tmp/calamo-bench-text.XXXXXX)"
cleanup() { pg_stop; rm -rf "$text_dir"; }
trap cleanup EXIT
python3 "$CALAMO_ROOT/bench/book/gen.py" --chapters 40 --words 120000 \
  --out "$text_dir/book" >/dev/null
PG_FSYNC=on pg_start
"${CALAMO_BENCH_BIN:-$CALAMO_ROOT/build/${CALAMO_PRESET:-release}/bin/calamo-backend-bench}" \
  --text "$text_dir/book.html" --postgres "$CALAMO_TEST_POSTGRES_URL" "$@"
