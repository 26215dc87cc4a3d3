# Sourced by the scripts that run tests under an emulator, whose start-up can fail under load
# on a machine where the code is fine.
#
# ctest_rerunning_once ARGUMENTS...: runs ctest with ARGUMENTS, each failed case run once more
# (and never more), then lists by name every case that passed only on its rerun, so that a
# case of the program's own that fails now and then is seen, not hidden behind the emulator's.
# Fails when a case failed twice (or ctest failed on its own).
ctest_rerunning_once() {
  local log status=0
  log=$(mktemp -t korvelt-ctest.XXXXXX)
  ctest --repeat until-pass:2 "$@" 2>&1 | tee "$log" || status=$?
  # A result line: "  1/20 Test  #7: Suite.Case ......***Failed  0.01 sec" (or ***Timeout,
  # ***Exception, ***Not Run; ***Skipped and ***Not Run (Disabled) are no failure); the cases
  # still failing are listed after "The following tests FAILED:", "	  7 - Suite.Case (Failed)".
  local failed_once failed_twice
  failed_once=$(grep -E 'Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception|Not Run)' "$log" |
    grep -v '\*\*\*Not Run (Disabled)' | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/\1/' | sort -u || true)
  failed_twice=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) (.*$/\1/p' \
    "$log" | sort -u || true)
  rm -f "$log"
  local rerun
  rerun=$(comm -23 <(echo "$failed_once") <(echo "$failed_twice") | sed '/^$/d' | paste -sd ' ' -)
  echo "== passed only on a rerun: ${rerun:-none}"
  return "$status"
}
