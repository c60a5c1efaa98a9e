#!/usr/bin/env bash
# run_qtest.sh TEST [ARGS...]: runs a QtTest executable for CTest and passes
# its output through. A run that passed but skipped any test function
# (QtTest's "SKIP   :" lines) ends with 77, which CTest reports as Skipped
# (SKIP_RETURN_CODE): QtTest itself ends with 0 there, and CTest would count
# a run where part of the checks never ran as Passed.
#
# A failure always wins over a skip: a run that failed keeps its own status
# (CTest's SKIP_REGULAR_EXPRESSION would turn a run that skipped one function
# and failed another into Skipped, hiding the failure). Which functions were
# skipped, and the totals of the rest, stay in the output; tools/test lists
# them at the end of the run.
set -u
skip_code=77
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -q '^SKIP   : ' "$out"; then
  exit "$skip_code"
fi
# A test that happened to end with the skip code itself failed.
if [ "$rc" -eq "$skip_code" ]; then
  exit 1
fi
# Ended by a signal: end the same way, so that CTest still names the
# crash (Exception: SegFault, ...) instead of an exit status.
if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
  rm -f "$out"
  trap - EXIT
  ulimit -c 0
  kill -s "$((rc - 128))" $$
fi
exit "$rc"
