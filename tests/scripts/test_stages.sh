#!/usr/bin/env bash
# scripts/test refuses stage names it does not know, at once and before it
# installs or builds anything, naming the stages it knows; a typo in a CI
# setting must fail the run, not pass it with nothing run.
# Usage: test_stages.sh <source dir>
set -uo pipefail
src=$1
failures=0
n=0

for stages in "bogus" "default,asan" "default bogus" "Default" "   "; do
  n=$((n + 1))
  out=$(ZRM_TEST_STAGES="$stages" timeout 60 bash "$src/scripts/test" 2>&1)
  rc=$?
  why=""
  [ "$rc" -ne 0 ] || why="exit 0"
  [[ "$out" == *"default asan tsan fuzz"* ]] || why="$why; the known stages not named"
  [[ "$out" != *"== "* ]] || why="$why; a stage ran or passed"
  if [ -n "$why" ]; then
    echo "FAIL [ZRM_TEST_STAGES='$stages']: ${why#; }"
    sed 's/^/  said: /' <<<"$out"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all $n unknown stage lists refused"
