#!/usr/bin/env bash
# run_qtest.sh TEST [ARGS...]: runs a QtTest executable for CTest on an X
# display of its own and passes its output through. A run that passed but
# skipped any test function (QtTest's "SKIP   :" lines) ends with 77, which
# CTest reports as Skipped (SKIP_RETURN_CODE): QtTest itself ends with 0
# there, and CTest would count a run where part of the checks never ran as
# Passed.
#
# A failure always wins over a skip: a run that failed keeps its own status
# (CTest's SKIP_REGULAR_EXPRESSION would turn a run that skipped one function
# and failed another into Skipped, hiding the failure). Which functions were
# skipped, and the totals of the rest, stay in the output; tools/test lists
# them at the end of the run.
#
# A run that passed without running any test function of its own fails:
# QtTest counts initTestCase and cleanupTestCase in its totals whether the
# test declares them or not, so "Totals: 2 passed" is a test binary with no
# function, or a function or data-tag argument that matched nothing (QtTest
# ends such a run with 0). A run that printed no totals at all ran nothing
# either. Skips come first: a run whose initTestCase skipped (so no function
# ran) still ends with 77, and a failed run keeps its own status.
#
# The display: CTest runs many tests at once, and on one shared X server a
# test's window would lose the keyboard focus, the pointer or the clipboard to
# another test's window at any moment. So every run gets an Xvfb of its own,
# started here and ended with the run; the programs a test starts inherit its
# DISPLAY. The server picks a free display number itself and writes it once it
# accepts connections (-displayfd), so parallel runs never race for a number
# and no poll for readiness is needed. -noreset: by default the server resets
# whenever its last client leaves, and a program a test starts right after
# another ended would be dropped during that reset ("could not connect to
# display").
set -u
skip_code=77
screen_args=(-screen 0 1920x1080x24 +extension GLX -noreset -nolisten tcp)
work="$(mktemp -d)"
out="$work/out"
server_pid=""

stop_server() {
  if [ -n "$server_pid" ]; then
    kill -s TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# The server must not outlive this script however it ends: CTest ends a run
# that overstays its TIMEOUT with SIGKILL, which no trap sees, so the kernel
# sends the server SIGTERM when this script is gone (setpriv --pdeathsig).
# A test left without its server ends on its lost connection.
mkfifo "$work/displayfd"
setpriv --pdeathsig TERM Xvfb -displayfd 3 "${screen_args[@]}" 3>"$work/displayfd" >/dev/null 2>"$work/server.log" &
server_pid=$!
number=""
read -r -t 60 number <"$work/displayfd"
if [ -z "$number" ]; then
  echo "run_qtest.sh: Xvfb did not start (${screen_args[*]}); its output:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
export DISPLAY=":$number"
# Tests that wait for a program's progress count the server's work as the
# program's, and waits of the test for its own windows what the server had to
# wait for a processor (tests/support/ProgressWait.h).
export KORBO_TEST_DISPLAY_PID="$server_pid"
# A display of a desktop session around the run must not be chosen over it.
unset WAYLAND_DISPLAY
# Settings of its own for every run: a test that opens the settings before its
# fixture points them at a temporary folder would otherwise share the user's
# file with every other run (one run's OSC port read back by another).
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"

# The output goes through tee in a process substitution rather than a pipe:
# the script goes on as soon as the test ends, even when a program the test
# started still holds the output open after a crash, and ending the server
# then ends such programs on its display. (The braces keep bash's own notice
# of a crash out of the output; the test's errors still go to tee.)
exec {to_tee}> >(tee "$out")
tee_pid=$!
{ "$@" >&"$to_tee" 2>&1 {to_tee}>&-; } 2>/dev/null
rc=$?
exec {to_tee}>&-
stop_server
wait "$tee_pid"
if [ "$rc" -eq 0 ] && grep -q '^SKIP   : ' "$out"; then
  exit "$skip_code"
fi
# The functions each test object ran besides its two case functions, from
# its "Totals: P passed, F failed, S skipped, B blacklisted, Tms" line; the
# most any object ran (a test may run more than one), or "none" without a
# totals line.
ran_functions() {
  awk '
    /^Totals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped, [0-9]+ blacklisted/ {
      n = $2 + $4 + $6 + $8 - 2
      if (!seen || n > most) most = n
      seen = 1
    }
    END { if (seen) print most; else print "none" }
  ' "$out"
}
if [ "$rc" -eq 0 ]; then
  ran="$(ran_functions)"
  if [ "$ran" = "none" ]; then
    echo "run_qtest.sh: FAIL: $1 printed no QtTest totals: no test function ran" >&2
    exit 1
  fi
  if [ "$ran" -le 0 ]; then
    echo "run_qtest.sh: FAIL: $1 ran no test function (only initTestCase and cleanupTestCase:" \
      "a test without functions, or an argument that matched none)" >&2
    exit 1
  fi
fi
# A test that happened to end with the skip code itself failed.
if [ "$rc" -eq "$skip_code" ]; then
  exit 1
fi
# Ended by a signal: end the same way, so that CTest still names the
# crash (Exception: SegFault, ...) instead of an exit status.
if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
  rm -rf "$work"
  trap - EXIT
  ulimit -c 0
  kill -s "$((rc - 128))" $$
fi
exit "$rc"
