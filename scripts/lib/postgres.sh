# Starts and stops a throw-away PostgreSQL server for tests: initdb into a temporary folder,
# listening on loopback only, trust authentication for local connections (nothing else can reach
# it). Source it, then: pg_start; ... "$CALAMO_TEST_POSTGRES_URL" ...; pg_stop
# Tests run it with fsync off; PG_FSYNC=on gives the durable settings benchmarks compare with.

pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"

_pg_as() {
  # PostgreSQL refuses to run as root; run its tools as the postgres user then.
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_start() {
  PG_DIR="$(mktemp -d /tmp/calamo-pg.XXXXXX)"
  chmod 755 "$PG_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_DIR"
  PG_PORT="$(free_port)"
  _pg_as "$pg_bin/initdb" -D "$PG_DIR/data" -A trust -U calamo --no-sync -E UTF8 >"$PG_DIR/initdb.log" 2>&1 ||
    { cat "$PG_DIR/initdb.log"; return 1; }
  _pg_as "$pg_bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $PG_PORT -k $PG_DIR -c fsync=${PG_FSYNC:-off} -c max_connections=200" \
    start >/dev/null || { cat "$PG_DIR/server.log"; return 1; }
  _pg_as "$pg_bin/createdb" -h 127.0.0.1 -p "$PG_PORT" -U calamo calamo_test
  export PG_DIR PG_PORT
  export CALAMO_TEST_POSTGRES_URL="postgresql://calamo@127.0.0.1:$PG_PORT/calamo_test"
}

# pg_createdb NAME: another empty database on the running server; prints its URL.
pg_createdb() {
  _pg_as "$pg_bin/createdb" -h 127.0.0.1 -p "$PG_PORT" -U calamo "$1"
  echo "postgresql://calamo@127.0.0.1:$PG_PORT/$1"
}

pg_stop() {
  [ -n "${PG_DIR:-}" ] || return 0
  _pg_as "$pg_bin/pg_ctl" -D "$PG_DIR/data" -m fast -w stop >/dev/null 2>&1
  rm -rf "$PG_DIR"
  unset PG_DIR PG_PORT CALAMO_TEST_POSTGRES_URL
}
