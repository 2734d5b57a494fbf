#!/usr/bin/env bash
# Ctrl-C on the console stops a batch between two screens: kelvor.exe runs
# in a tmux pane (a console under wine) on three screens in three folders;
# the second folder is held by another process, so the run waits for it
# when the key comes. The wait ends at once, long before the holder goes:
# neither that screen nor the third is started, and the exit status is 130.
set -u
exe=$(realpath "$1")
holder=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; exit 1; }
wine cmd /c exit >/dev/null 2>&1 </dev/null

work=$(mktemp -d)
server="kelvor-wine-interrupt-$$"
mkfifo "$work/keep-open"
holder_pid=""
cleanup() {
  [ -n "$holder_pid" ] && kill -9 "$holder_pid" 2>/dev/null
  tmux -L "$server" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for d in ca cb cc; do mkdir -p "$work/$d" && printf 'Hello\r\n' >"$work/$d/S.ANS"; done

# The holder's input is a FIFO nobody writes to, so it waits until killed.
(cd "$work" && exec wine "$holder" cb <"$work/keep-open" >"$work/holder.out" 2>&1) &
holder_pid=$!
exec 3>"$work/keep-open"
for _ in $(seq 1 100); do grep -q held "$work/holder.out" 2>/dev/null && break; sleep 0.1; done
grep -q held "$work/holder.out" || fail "the holder did not take the lock: $(cat "$work/holder.out")"

env -u TMUX tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$work' && wine '$exe' /C 'ca\\S.ANS' 'cb\\S.ANS' 'cc\\S.ANS' 2>'$work/err'; echo \$? >'$work/status.new';
   mv '$work/status.new' '$work/status'; sleep 60"
for _ in $(seq 1 100); do [ -e "$work/ca/S.BAK" ] && break; sleep 0.1; done
[ -e "$work/ca/S.BAK" ] || fail "the first screen was not converted"
sleep 1
[ -s "$work/status" ] && fail "the run did not wait for the second folder"
env -u TMUX tmux -L "$server" send-keys -t "$server:0" C-c 2>/dev/null ||
  env -u TMUX tmux -L "$server" send-keys C-c
# Well before the ten seconds the wait would last, with the holder still
# holding the folder.
for _ in $(seq 1 50); do [ -s "$work/status" ] && break; sleep 0.1; done
[ -s "$work/status" ] || fail "the interrupt did not end the wait for the lock"
kill -9 "$holder_pid"
wait "$holder_pid" 2>/dev/null
holder_pid=""
for _ in $(seq 1 150); do [ -s "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status" 2>/dev/null)" = 130 ] || fail "exit status $(cat "$work/status" 2>/dev/null)"
cmp -s "$work/cb/S.ANS" <(printf 'Hello\r\n') || fail "the screen that waited for its folder was touched"
[ -e "$work/cb/S.BAK" ] && fail "the screen that waited for its folder has a backup"
cmp -s "$work/cc/S.ANS" <(printf 'Hello\r\n') || fail "the screen after the interrupt was touched"
[ -e "$work/cc/S.BAK" ] && fail "the screen after the interrupt has a backup"
env -u TMUX tmux -L "$server" capture-pane -p | grep -qF "1 screen converted, 2 left (interrupted)" ||
  fail "no count of what was left: $(env -u TMUX tmux -L "$server" capture-pane -p | grep -v '^$' | tail -3)"
exec 3>&-

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
