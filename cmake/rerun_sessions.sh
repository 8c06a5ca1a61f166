#!/usr/bin/env bash
# The command of a sharded test: runs a GoogleTest program (its output passed through);
# when it fails and every failed test is an end-to-end session (suite ProgramSession) and
# there are at most three of them, runs those tests once more in a process of their own,
# without the sharding, and answers with that run's status. The first run's failures stay
# in the output. An end-to-end session drives the real program under a virtual X server
# beside the rest of the test command's work; one that fails twice, or any other test that
# fails, fails the shard.
#   rerun_sessions.sh <test program> <arguments>...
set -uo pipefail
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
[ "$status" = 0 ] && exit 0
# The failed tests' names from the "[  FAILED  ] Suite.Test (N ms)" lines.
mapfile -t failed < <(grep -aoE '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+ \(' "$out" | awk '{print $4}' | sort -u)
[ "${#failed[@]}" -ge 1 ] && [ "${#failed[@]}" -le 3 ] || exit "$status"
# Every failure is among them: the tests that ran less those that passed or were skipped,
# by GoogleTest's own counts, are as many.
number() { grep -aoE "$1" "$out" | tail -1 | grep -oE '[0-9]+' | head -1; }
ran="$(number '^\[==========\] [0-9]+ tests? from')"
passed="$(number '^\[  PASSED  \] [0-9]+ tests?')"
skipped="$(number '^\[  SKIPPED \] [0-9]+ tests?')"
[ -n "$ran" ] && [ -n "$passed" ] || exit "$status"
[ $((ran - passed - ${skipped:-0})) = "${#failed[@]}" ] || exit "$status"
# A sanitizer's report is a fault of its own, whatever else failed.
grep -aqE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer' "$out" && exit "$status"
for name in "${failed[@]}"; do
  [[ "$name" == ProgramSession.* ]] || exit "$status"
done
filter="$(IFS=:; echo "${failed[*]}")"
echo "== the end-to-end sessions that failed run once more: $filter"
env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX "$@" --gtest_filter="$filter"
