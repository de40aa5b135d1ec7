#!/usr/bin/env bash
# The backend's protocol suite: Node tests that start calamo-backend on temporary folders and
# drive it only through @supabase/supabase-js (plus raw HTTP for bad input). Node 20 has
# WebSocket (which the client constructs for realtime) only behind a flag.
set -uo pipefail
cd "$CALAMO_ROOT/backend/tests/protocol"
node --experimental-websocket --test --test-concurrency=2 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$1/protocol.xml" \
  test/*.test.mjs
