#!/usr/bin/env bash
# A kelvor.lock this user may not open (run_unprivileged.sh runs this as a
# user the file's mode stops): the run ends with Permission denied before
# any change, rather than going on without the lock.
set -u
exe=$1
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
printf 'screen' >"$work/MENU.ANS"
printf 'older' >"$work/MENU.BAK"
printf 'not ours' >"$work/kelvor.lock"
chmod 000 "$work/kelvor.lock"
out=$(cd "$work" && wine "$exe" MENU.ANS </dev/null 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
grep -q "Permission denied" <<<"$out" || fail "no Permission denied: $(grep module <<<"$out")"
[ "$(cat "$work/MENU.ANS")" = screen ] || fail "the screen changed"
[ "$(cat "$work/MENU.BAK")" = older ] || fail "the old backup changed"
[ -e "$work/kelvor.lock" ] || fail "kelvor.lock is gone"
if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
