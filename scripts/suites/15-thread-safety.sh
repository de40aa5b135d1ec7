#!/usr/bin/env bash
# Clang's thread-safety analysis (-Wthread-safety, as errors) over the sources that use the
# annotated mutexes of base/include/calamo/base/thread_annotations.h, and a check that no other
# mutex type creeps into the program's sources (tests may use what they like).
source "$CALAMO_ROOT/scripts/lib/common.sh"
cd "$CALAMO_ROOT"

unannotated_mutexes() {
  local found
  found="$(grep -rnE 'std::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b' \
    backend/src host --include='*.cc' --include='*.h' |
    grep -vE '(_test\.cc|/test_support\.(cc|h)|/fuzz/):')"
  if [ -n "$found" ]; then
    echo "Use calamo::Mutex or calamo::SharedMutex (calamo/base/thread_annotations.h), with"
    echo "CALAMO_GUARDED_BY on what they guard, so Clang checks their use:"
    echo "$found"
    return 1
  fi
}

status=0
record_check "$1" "mutexes are annotated" unannotated_mutexes || status=1
record_check "$1" "clang thread-safety" node scripts/lib/thread-safety.mjs "build/$CALAMO_PRESET" || status=1
exit $status
