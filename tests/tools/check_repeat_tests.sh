#!/usr/bin/env bash
# check_repeat_tests.sh REPEAT_TESTS CMAKE: runs tools/repeat-tests on a
# small CTest project made here and checks what it reports: a test that
# fails only on its third run is found, listed with that run's number and
# first failed check, and its output kept; a test that skips (exit 77) is no
# failure; a test that overstays its time limit is ended and listed; a run
# whose tests all pass ends with 0, one with a failure with 1.
set -u
repeat_tests="$1"
cmake="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(runs NONE)
enable_testing()
add_test(NAME third_run_fails COMMAND sh -c
  "n=$(cat ${CMAKE_BINARY_DIR}/count 2>/dev/null || echo 0); n=$((n + 1)); echo $n >${CMAKE_BINARY_DIR}/count; if [ $n -eq 3 ]; then echo 'FAIL!  : third run'; exit 1; fi")
add_test(NAME steady_passed COMMAND sh -c "exit 0")
add_test(NAME steady_skipped COMMAND sh -c "exit 77")
set_tests_properties(steady_skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME hangs COMMAND sh -c "if [ -e ${CMAKE_BINARY_DIR}/hang ]; then sleep 60; fi")
set_tests_properties(hangs PROPERTIES TIMEOUT 1)
CMAKE
if ! "$cmake" -S "$work/src" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the small CTest project did not configure"
  exit 1
fi

# run NAME ARGS...: output to $work/NAME.out, exit code to $code.
run() {
  local name="$1"
  shift
  "$repeat_tests" --build "$work/build" --out "$work/$name" "$@" >"$work/$name.out" 2>&1
  code=$?
}

run passing --minutes 0.1 -j 1 -R '^steady_'
[ "$code" -eq 0 ] || fail "passing and skipping tests ended with $code"
grep -q '^  steady_passed  *[0-9]* runs, 0 failed' "$work/passing.out" || fail "steady_passed not counted"
steady_runs="$(sed -n 's/^  steady_passed  *\([0-9]*\) runs.*/\1/p' "$work/passing.out")"
[ "${steady_runs:-0}" -ge 3 ] || fail "steady_passed ran ${steady_runs:-0} times, not repeated"

run flaky --minutes 0.1 -j 1 -R '^third_run_fails$'
[ "$code" -eq 1 ] || fail "a failed third run ended with $code"
grep -q '^  third_run_fails run 3: Failed (exit 1)$' "$work/flaky.out" || fail "the third run is not listed"
grep -q '^      FAIL!  : third run$' "$work/flaky.out" || fail "the third run's failed check is not listed"
grep -q 'FAIL!  : third run' "$work/flaky/third_run_fails.run3.log" || fail "the third run's output is not kept"

touch "$work/build/hang"
run hanging --minutes 0.01 -j 1 -R '^hangs$'
[ "$code" -eq 1 ] || fail "a test past its time limit ended with $code"
grep -q '^  hangs run 1: Timeout after 1s$' "$work/hanging.out" || fail "the timeout is not listed"

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.out; do
    echo "--- $(basename "$f") ---"
    cat "$f"
  done
  exit 1
fi
echo "PASS: repeat-tests repeats each test, finds a run that fails, keeps its output and ends a hung run"
