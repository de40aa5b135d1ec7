# Helpers for the suite files in scripts/suites/. Source it; CALAMO_ROOT and CALAMO_BIN are set
# by scripts/test.

# record_check RESULTS NAME COMMAND...: runs a command and records it as one JUnit test case.
record_check() {
  local results="$1" name="$2"
  shift 2
  local log
  log="$(mktemp)"
  local ok=1
  "$@" >"$log" 2>&1 || ok=0
  local safe
  safe="$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' '_')"
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo "<testsuites><testsuite name=\"checks\">"
    if ((ok)); then
      echo "<testcase name=\"$name\" classname=\"checks\"/>"
    else
      echo "<testcase name=\"$name\" classname=\"checks\"><failure message=\"check failed\"/></testcase>"
    fi
    echo "</testsuite></testsuites>"
  } >"$results/check-$safe.xml"
  if ((ok)); then
    echo "check $name: ok"
  else
    echo "check $name: FAILED"
    tail -n 60 "$log"
  fi
  rm -f "$log"
  ((ok))
}

# free_port: prints a free loopback TCP port.
free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}
