#!/usr/bin/env bash
# Ctrl-C on the console during a run: processed input stays on while the run
# holds the console, so Ctrl-C is an event for the run's control handler
# rather than a key, and is as it was after it. (Wine raises the Ctrl-C event
# in every process of the console whatever the mode, which Windows does only
# with processed input on, so only the mode itself can show it here.)
set -u
modes=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; exit 1; }
wine cmd /c exit >/dev/null 2>&1 </dev/null
server="kelvor-wine-input-$$"
work=$(mktemp -d)
trap 'tmux -L "$server" kill-server 2>/dev/null; rm -rf "$work"' EXIT
env -u TMUX tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$work' && wine '$modes' out; echo done >'$work/status'; sleep 60"
for _ in $(seq 1 150); do [ -s "$work/status" ] && break; sleep 0.1; done
out=$(tr -d '\r' <"$work/out")
expected=$'before: on\nduring: on\nafter: on'
if [ "$out" = "$expected" ]; then echo "all cases passed"; exit 0; fi
echo "FAIL: $out"
exit 1
