#!/usr/bin/env bash
# check_run_qtest.sh RUN_QTEST FAKE_QTEST: runs the QtTest runner of CTest
# (cmake/run_qtest.sh) on a small QtTest program whose kind of run is chosen
# by FAKE_QTEST, and on a few shell stand-ins, and checks its exit status:
# a run that ran no test function of its own (a test without functions, a
# data-tag argument that matched nothing, no totals at all) fails and says
# why; data-driven functions count; a skip ends with 77 even when no function
# ran (initTestCase skipped); a failure keeps its status beside a skip; a
# program that ends with 77 itself fails.
set -u
run_qtest="$1"
fake="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME KIND [ARGS...]: runs the fake of that kind through the runner;
# output to $work/NAME.out, exit status to $code.
run() {
  local name="$1" kind="$2"
  shift 2
  FAKE_QTEST="$kind" "$run_qtest" "$fake" "$@" >"$work/$name.out" 2>&1
  code=$?
}
# expect NAME CODE WHAT: the last run of NAME ended with CODE.
expect() {
  [ "$code" -eq "$2" ] || fail "$3: ended with $code, not $2"
}

run plain plain
expect plain 0 "one passing function"
run data data
expect data 0 "only data-driven functions"
run data_row data rows:two
expect data_row 0 "one row of a data-driven function"

run none none
expect none 1 "a test without functions"
grep -q 'ran no test function' "$work/none.out" || fail "a test without functions did not say why it failed"
run no_row data rows:three
expect no_row 1 "a data tag that matched no row"
grep -q 'ran no test function' "$work/no_row.out" || fail "a data tag that matched nothing did not say why it failed"
run no_function data nosuchfunction
expect no_function 1 "a function argument that matched no function"

run skip skip
expect skip 77 "a passing function beside a skipped one"
run skipall skipall
expect skipall 77 "a run whose initTestCase skipped"
run failskip failskip
expect failskip 1 "a failed function beside a skipped one"

# Stand-ins that are no QtTest program: no totals with status 0, and a
# program that ends with the skip code itself.
printf '#!/bin/sh\necho "all fine"\nexit 0\n' >"$work/quiet.sh"
printf '#!/bin/sh\necho "Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 1ms"\nexit 77\n' >"$work/own77.sh"
chmod +x "$work/quiet.sh" "$work/own77.sh"
"$run_qtest" "$work/quiet.sh" >"$work/quiet.out" 2>&1
code=$?
expect quiet 1 "a program that printed no totals"
grep -q 'no QtTest totals' "$work/quiet.out" || fail "a program without totals did not say why it failed"
"$run_qtest" "$work/own77.sh" >"$work/own77.out" 2>&1
code=$?
expect own77 1 "a program that ended with 77 itself"

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.out; do
    echo "--- $(basename "$f") ---"
    cat "$f"
  done
  exit 1
fi
echo "PASS: the QtTest runner fails a run of no test function and keeps its skip and failure rules"
