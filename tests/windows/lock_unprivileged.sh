#!/usr/bin/env bash
# The lock's refusals as a user the modes stop (run_unprivileged.sh runs
# this so): a kelvor.lock this user may not open, and a folder this user
# may not write. Each run ends with Permission denied before any change,
# rather than going on without the lock, and its line on standard error
# names the cause it had.
set -u
exe=$1
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0 case_name=""
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }
while IFS='|' read -r case_name plant hint; do
  chmod -R u+rwx "$work" && rm -rf "${work:?}"/*
  printf 'screen' >"$work/MENU.ANS"
  printf 'older' >"$work/MENU.BAK"
  case $plant in
    lock_file) printf 'not ours' >"$work/kelvor.lock"; chmod 000 "$work/kelvor.lock" ;;
    folder) chmod 555 "$work" ;;
  esac
  out=$(cd "$work" && wine "$exe" MENU.ANS </dev/null 2>&1 | tr -d '\r')
  grep -q "Permission denied" <<<"$out" || fail "no Permission denied: $(grep module <<<"$out")"
  grep -q "^kelvor: MENU.ANS: Permission denied (at the check of the target); $hint" <<<"$out" ||
    fail "not the hint '$hint': $(grep '^kelvor:' <<<"$out")"
  [ "$(cat "$work/MENU.ANS")" = screen ] || fail "the screen changed"
  [ "$(cat "$work/MENU.BAK")" = older ] || fail "the old backup changed"
  [ "$plant" = lock_file ] && { [ -e "$work/kelvor.lock" ] || fail "kelvor.lock is gone"; }
  [ "$(ls -A "$work" | wc -l)" = $([ "$plant" = lock_file ] && echo 3 || echo 2) ] || fail "left behind: $(ls -A "$work")"
done <<'CASES'
a lock file this user may not open|lock_file|the folder's lock could not be taken
a folder this user may not write|folder|the folder cannot be written
CASES
if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
