#!/usr/bin/env bash
# The backend's protocol suite: Node tests that start calamo-backend on temporary folders and
# drive it only through @supabase/supabase-js (plus raw HTTP for bad input). It runs once on each
# database engine: SQLite (the default), then PostgreSQL on a scratch server started here, where
# every backend gets a database of its own and the multi-instance tests run two backends on one.
# Node 20 has WebSocket (which the client constructs for realtime) only behind a flag.
set -uo pipefail
source "$CALAMO_ROOT/scripts/lib/common.sh"
source "$CALAMO_ROOT/scripts/lib/postgres.sh"
cd "$CALAMO_ROOT/backend/tests/protocol"

run_suite() { # run_suite ENGINE JUNIT_FILE
  echo "protocol: on $1"
  CALAMO_TEST_ENGINE="$1" node --experimental-websocket --test --test-concurrency=2 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=junit --test-reporter-destination="$2" \
    test/*.test.mjs
}

status=0
run_suite sqlite "$1/protocol.xml" || status=1
if pg_start; then
  trap pg_stop EXIT
  export CALAMO_TEST_POSTGRES_BIN="$pg_bin"
  run_suite postgres "$1/protocol-postgres.xml" || status=1
  pg_stop
  trap - EXIT
else
  echo "protocol: could not start PostgreSQL"
  status=1
fi
exit "$status"
