#!/bin/sh
# Runs CompletionRace (a call of ours completed on Ice's thread, with a
# deliberate race in that completion) under the thread sanitizer with the
# given suppression file, and passes only if the race is reported with both
# Ice's reply handler and our completion in its stack: the file hides no
# race of our completion code.
#   check_completion_race.sh <CompletionRace> <suppression file>
set -u
prog=$1
supp=$2
[ -r "$supp" ] || { echo "no suppression file $supp"; exit 1; }
out=$(TSAN_OPTIONS="suppressions=$supp:print_suppressions=1" "$prog" 2>&1)
rc=$?
printf '%s\n' "$out"
fail=0
expect() {
    printf '%s\n' "$out" | grep -qF -- "$1" || { echo "check: missing \"$1\""; fail=1; }
}
expect "replied"
expect "WARNING: ThreadSanitizer: data race"
expect "CCallPromise<bool>::Call::End("
expect "IceInternal::PromiseOutgoing<CCallPromise<bool>, bool>::PromiseOutgoing("
# The sanitizer's exit code for a run that reported.
[ "$rc" -eq 66 ] || { echo "check: exit code $rc, not 66"; fail=1; }
exit $fail
