#!/usr/bin/env bash
# check_run_ctest.sh RUN_CTEST CMAKE: runs the test runner of tools/test on a
# small CTest project made here, whose tests end the same or differently on
# their two runs, and checks its verdict: a test whose first run failed and
# whose second passed or skipped (exit 77) fails the whole run and is listed
# with both results; tests that pass, skip or fail every time are judged as
# before (a skip alone passes, a failure fails, neither is a disagreement);
# a run in which no test ran fails.
set -u
run_ctest="$1"
cmake="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/src"
# Each "flaky" test leaves a mark on its first run, which fails, and ends
# otherwise on its second; the marks live in the build folder.
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(runs NONE)
enable_testing()
function(flaky name second)
  add_test(NAME ${name} COMMAND sh -c
    "if [ -e ${CMAKE_BINARY_DIR}/${name}.mark ]; then exit ${second}; fi; touch ${CMAKE_BINARY_DIR}/${name}.mark; echo 'FAIL!  : first run of ${name}'; exit 1")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
flaky(flaky_then_skipped 77)
flaky(flaky_then_passed 0)
add_test(NAME steady_skipped COMMAND sh -c "echo 'SKIP   : steady_skipped::f() needs a thing'; exit 77")
set_tests_properties(steady_skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME steady_passed COMMAND sh -c "exit 0")
add_test(NAME steady_failed COMMAND sh -c "echo 'FAIL!  : always'; exit 1")
CMAKE
if ! "$cmake" -S "$work/src" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the small CTest project did not configure"
  exit 1
fi

# run NAME CTEST-ARGS...: runs the runner in the project's build folder with
# fresh marks; its output goes to $work/NAME.out, its exit code to $code.
run() {
  local name="$1"
  shift
  rm -f "$work"/build/*.mark
  (cd "$work/build" && KORBO_TEST_JOBS=2 "$run_ctest" "$@") >"$work/$name.out" 2>&1
  code=$?
}
# The lines of the disagreement list, without its heading.
listed() {
  sed -n '/^=== tests whose two runs disagree/,/^$/p' "$work/$1.out" | sed '1d;/^$/d'
}

# A test whose second run skipped: CTest itself counts nothing as failed.
run skipped -R '^flaky_then_skipped$'
[ "$code" -ne 0 ] || fail "a failed first run and a skipped second run ended the run with 0"
expected="  flaky_then_skipped (first run: Failed, second run: Skipped)
      FAIL!  : first run of flaky_then_skipped"
[ "$(listed skipped)" = "$expected" ] || fail "flaky_then_skipped listed as: $(listed skipped)"

# Every kind at once: both disagreements listed, in the order their runs
# ended; the steady failure counts as failed but is no disagreement.
run all -j1
[ "$code" -ne 0 ] || fail "the run with two disagreements ended with 0"
expected="  flaky_then_skipped (first run: Failed, second run: Skipped)
      FAIL!  : first run of flaky_then_skipped
  flaky_then_passed (first run: Failed, second run: Passed)
      FAIL!  : first run of flaky_then_passed"
[ "$(listed all)" = "$expected" ] || fail "the disagreements listed as: $(listed all)"
grep -q '^  steady_skipped$' "$work/all.out" || fail "steady_skipped is not among the skipped tests"

# Runs that agree: a pass and a steady skip pass; a steady failure fails.
run agreeing -R '^steady_(passed|skipped)$'
[ "$code" -eq 0 ] || fail "passed and skipped tests ended the run with $code"
[ "$(listed agreeing)" = "  none" ] || fail "agreeing runs listed as: $(listed agreeing)"
run failing -R '^steady_failed$'
[ "$code" -ne 0 ] || fail "a test that failed twice ended the run with 0"
[ "$(listed failing)" = "  none" ] || fail "a steady failure listed as a disagreement: $(listed failing)"

# A run that ran no test at all fails, however the arguments chose none,
# and says why.
run none_matched -R '^no_such_test$'
[ "$code" -ne 0 ] || fail "a -R that matched no test ended the run with 0"
grep -q '^run-ctest: no test ran' "$work/none_matched.out" || fail "a run of no test did not say so"
run all_excluded -E '.'
[ "$code" -ne 0 ] || fail "a -E that excluded every test ended the run with 0"

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.out; do
    echo "--- $(basename "$f") ---"
    cat "$f"
  done
  exit 1
fi
echo "PASS: the runner fails on every disagreement between runs, on failures and on a run of no test"
