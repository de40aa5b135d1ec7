#!/usr/bin/env bash
# Runs calamo-backend-bench on both engines: SQLite, and a scratch PostgreSQL server started
# here (loopback only, stopped afterwards). Extra arguments go to the benchmark.
set -euo pipefail
CALAMO_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$CALAMO_ROOT/scripts/lib/common.sh"
source "$CALAMO_ROOT/scripts/lib/postgres.sh"
pg_start
trap pg_stop EXIT
"$CALAMO_ROOT/build/${CALAMO_PRESET:-release}/bin/calamo-backend-bench" \
  --postgres "$CALAMO_TEST_POSTGRES_URL" "$@"
