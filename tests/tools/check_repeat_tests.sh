#!/usr/bin/env bash
# check_repeat_tests.sh REPEAT_TESTS CMAKE: runs tools/repeat-tests on a
# small CTest project made here and checks what it reports: a test that
# fails only on its third run is found, listed with that run's number and
# first failed check, and its output kept; a test that skips (exit 77) is no
# failure; a test that overstays its time limit is ended and listed; a run
# whose tests all pass ends with 0, one with a failure with 1; a budget that
# the first runs already spend still gives every test its minimum of runs
# (three), and the report counts only runs made; a test whose skipped
# functions change between runs is listed with them and fails the run; the
# busy processes end when the command is hung up on or killed outright.
set -u
repeat_tests="$1"
cmake="$2"
work="$(mktemp -d)"
busy_pids=()
# running PID: the process is there and no zombie.
running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat%% *}" != "Z" ]
}
# A busy loop left behind by a faulty command spins for ever: end the ones
# seen, by their ids, whatever the checks found.
cleanup() {
  local pid
  for pid in "${busy_pids[@]}"; do
    running "$pid" && kill -s KILL "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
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
# As cmake/run_qtest.sh ends a QtTest run that skipped a function.
add_test(NAME steady_skips_one COMMAND sh -c "echo 'SKIP   : tst_Steady::always() no device here'; exit 77")
add_test(NAME skips_later COMMAND sh -c
  "n=$(cat ${CMAKE_BINARY_DIR}/later 2>/dev/null || echo 0); n=$((n + 1)); echo $n >${CMAKE_BINARY_DIR}/later; if [ $n -ge 2 ]; then echo 'SKIP   : tst_Later::needsDevice() no device here'; exit 77; fi")
add_test(NAME skips_differ COMMAND sh -c
  "n=$(cat ${CMAKE_BINARY_DIR}/differ 2>/dev/null || echo 0); n=$((n + 1)); echo $n >${CMAKE_BINARY_DIR}/differ; if [ $((n % 2)) -eq 1 ]; then echo 'SKIP   : tst_Differ::first(row a) odd'; else echo 'SKIP   : tst_Differ::second() even'; fi; exit 77")
set_tests_properties(steady_skipped steady_skips_one skips_later skips_differ PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME slow_first COMMAND sh -c "echo run >>${CMAKE_BINARY_DIR}/slow_runs; sleep 0.5")
add_test(NAME sleeper COMMAND sleep 0.2)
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

# A budget of a tenth of a second, spent by the first run alone: the test
# still runs its minimum of three runs, and the report counts what ran.
run short_budget --minutes 0.002 -j 1 -R '^slow_first$'
made="$(wc -l <"$work/build/slow_runs")"
reported="$(sed -n 's/^  slow_first  *\([0-9]*\) runs.*/\1/p' "$work/short_budget.out")"
[ "$made" -ge 3 ] || fail "a budget shorter than the first run left slow_first with $made run(s)"
[ "${reported:-none}" = "$made" ] || fail "slow_first ran $made times, reported ${reported:-none}"
[ "$code" -eq 0 ] || fail "a short budget whose runs all passed ended with $code"
grep -q '^  steady_skips_one\b' "$work/passing.out" || fail "steady_skips_one not counted"
grep -q '^  steady_skips_one$' "$work/passing.out" && fail "a test that skips the same function every run is listed as changed"

# Skips that change from run to run: none, then one; one function, then another.
run skips --minutes 0.05 -j 1 -R '^skips_'
[ "$code" -eq 1 ] || fail "tests whose skips changed ended with $code"
grep -q '^=== tests whose skipped functions changed between runs' "$work/skips.out" || fail "no list of changed skips"
grep -q '^  skips_later$' "$work/skips.out" || fail "skips_later is not listed"
grep -q '^      run 1: skipped none$' "$work/skips.out" || fail "skips_later's run without skips is not listed"
grep -q '^      runs 2-[0-9]*: skipped tst_Later::needsDevice()$' "$work/skips.out" || fail "skips_later's skipped function is not listed"
grep -q 'SKIP   : tst_Later::needsDevice()' "$work/skips/skips_later.run2.log" || fail "the output of skips_later's first skipping run is not kept"
grep -q '^  skips_differ$' "$work/skips.out" || fail "skips_differ is not listed"
grep -q '^      runs 1, 3[0-9, ]*: skipped tst_Differ::first(row a)$' "$work/skips.out" || fail "skips_differ's odd runs are not listed"
grep -q '^      runs\? 2\(, 4\)\?[0-9, ]*: skipped tst_Differ::second()$' "$work/skips.out" || fail "skips_differ's even runs are not listed"

# The command ended by SIGNAL while it runs a test beside two busy loops:
# no busy loop is left (they are its children named sh; the test is sleep).
for sig in HUP KILL; do
  "$repeat_tests" --build "$work/build" --out "$work/busy_$sig" --minutes 1 -j 1 --busy 2 -R '^sleeper$' \
    >"$work/busy_$sig.out" 2>&1 &
  pid=$!
  seen=()
  for _ in $(seq 300); do
    mapfile -t seen < <(pgrep -P "$pid" -x sh)
    [ "${#seen[@]}" -ge 2 ] && break
    sleep 0.1
  done
  busy_pids+=("${seen[@]}")
  if [ "${#seen[@]}" -ne 2 ]; then
    fail "SIG$sig: ${#seen[@]} busy loops seen, not 2"
  else
    kill -s "$sig" "$pid"
    for _ in $(seq 150); do
      left=0
      for busy in "${seen[@]}"; do running "$busy" && left=$((left + 1)); done
      [ "$left" -eq 0 ] && break
      sleep 0.1
    done
    [ "$left" -eq 0 ] || fail "SIG$sig: $left busy loop(s) still running 15 s after the command was ended"
  fi
  for _ in $(seq 150); do running "$pid" || break; sleep 0.1; done
  running "$pid" && { fail "SIG$sig: the command still runs"; kill -s KILL "$pid"; }
  wait "$pid" 2>/dev/null
done

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.out; do
    echo "--- $(basename "$f") ---"
    cat "$f"
  done
  exit 1
fi
echo "PASS: repeat-tests repeats each test its minimum at least, finds a run that fails, keeps its output, ends a hung run, lists changed skips and leaves no busy loop"
