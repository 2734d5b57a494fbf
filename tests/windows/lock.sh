#!/usr/bin/env bash
# The folder lock between processes under wine: a run waits while another
# process holds the lock, and goes on once that process is killed, which
# takes the lock and its file with it.
set -u
exe=$(realpath "$1")
holder=$(realpath "$2")
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
wine cmd /c exit >/dev/null 2>&1 </dev/null

work=$(mktemp -d)
mkfifo "$work/keep-open"
holder_pid=""
cleanup() { [ -n "$holder_pid" ] && kill -9 "$holder_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cp "$samples/MENU.ANS" "$work/"

# The holder's input is a FIFO nobody writes to, so it waits until killed.
(cd "$work" && exec wine "$holder" . <"$work/keep-open" >"$work/holder.out" 2>&1) &
holder_pid=$!
exec 3>"$work/keep-open"
for _ in $(seq 1 100); do grep -q held "$work/holder.out" 2>/dev/null && break; sleep 0.1; done
grep -q held "$work/holder.out" || fail "the holder did not take the lock: $(cat "$work/holder.out")"
[ -e "$work/kelvor.lock" ] || fail "no kelvor.lock while the lock is held"

(cd "$work" && wine "$exe" MENU.ANS >"$work/run.out" 2>&1 </dev/null; echo $? >"$work/run.status") &
sleep 1.5
[ -s "$work/run.status" ] && fail "the run did not wait for the lock: $(tr -d '\r' <"$work/run.out" | tail -2)"
cmp -s "$work/MENU.ANS" "$samples/MENU.ANS" || fail "the waiting run changed the screen"

kill -9 "$holder_pid"
wait "$holder_pid" 2>/dev/null
holder_pid=""
for _ in $(seq 1 100); do [ -s "$work/run.status" ] && break; sleep 0.1; done
[ "$(cat "$work/run.status" 2>/dev/null)" = 0 ] ||
  fail "the run did not go on after the holder died: $(tr -d '\r' <"$work/run.out" | tail -2)"
grep -q Waiting "$work/run.out" && fail "the waiting line reached the redirected transcript"
[ -e "$work/kelvor.lock" ] && fail "kelvor.lock is left behind"
cmp -s "$work/MENU.BAK" "$samples/MENU.ANS" || fail "no backup"
exec 3>&-

# A file of that name that is not a lock of ours is held as the lock but
# never deleted, and a link there never takes what it points to with it.
for kind in file link; do
  here=$(mktemp -d)
  cp "$samples/MENU.ANS" "$here/"
  printf 'the user'"'"'s own' >"$here/victim"
  if [ $kind = file ]; then cp "$here/victim" "$here/kelvor.lock"; else ln -s "$here/victim" "$here/kelvor.lock"; fi
  (cd "$here" && wine "$exe" MENU.ANS >"$here/run.out" 2>&1 </dev/null)
  status=$?
  [ $status = 0 ] || fail "$kind: the run failed ($status): $(tr -d '\r' <"$here/run.out" | tail -2)"
  [ "$(cat "$here/victim" 2>/dev/null)" = "the user's own" ] || fail "$kind: the file behind kelvor.lock is gone"
  [ -e "$here/kelvor.lock" ] || fail "$kind: kelvor.lock itself is gone"
  cmp -s "$here/MENU.BAK" "$samples/MENU.ANS" || fail "$kind: no backup"
  rm -rf "$here"
done

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
