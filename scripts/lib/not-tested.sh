# shellcheck shell=bash
# What a run did not test, and why. A check that cannot run on this machine (what it
# needs is not in the archive, and nothing in this tree can stand in for it) skips rather
# than fails, and names itself in the file scripts/test.sh gives its tiers in
# ONDRELA_NOT_TESTED_FILE, one line "WHAT<TAB>WHY" each; the test command prints the list
# before its last line, and that line counts it. Without the variable (ctest run by hand)
# the skip is only in the test's own output.
#
#   note_not_tested WHAT WHY     WHAT names the thing ("kernel series 6.18"), WHY says why;
#                                several tests may note the same thing, it is named once

note_not_tested() {
	[ -n "${ONDRELA_NOT_TESTED_FILE:-}" ] || return 0
	printf '%s\t%s\n' "$1" "$2" >>"$ONDRELA_NOT_TESTED_FILE"
}
