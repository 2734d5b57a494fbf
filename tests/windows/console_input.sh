#!/usr/bin/env bash
# Ctrl-C on the console during a run: processed input is off while the run
# holds the console and on again after it. (Wine raises the Ctrl-C event in
# every process of the console whatever the mode, which Windows does only
# with processed input on, so the batch file itself cannot show it here.)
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
expected=$'before: on\nduring: off\nafter: on'
if [ "$out" = "$expected" ]; then echo "all cases passed"; exit 0; fi
echo "FAIL: $out"
exit 1
