#!/usr/bin/env bash
# kelvor --view on a real terminal: tmux runs it in a pane and the screen is
# read back with capture-pane. At 80 columns the pane shows exactly the
# picture's rows (what redirected output holds, without its colours); at 40
# it shows the first 40 columns of each, clipped and never wrapped.
set -u
kelvor=$(realpath "$1")
samples=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; exit 1; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
socket=""
# The panes' commands are written for bash; tmux would start them with the
# user's login shell, which may be another.
tmx() { env -u TMUX SHELL="$BASH" tmux -u -L "$socket" -f /dev/null "$@"; }
trap '[ -n "$socket" ] && tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

start() {  # columns, arguments
  rm -f "$work/status"
  [ -n "$socket" ] && tmx kill-server 2>/dev/null
  socket="kelvor-view-$$-$case_name"
  tmx new-session -d -x "$1" -y 40 -s t \
    "cd '$samples' && env TERM=xterm-256color LC_ALL=C.UTF-8 '$kelvor' --view $2; echo \$? >'$work/status.new';
     mv '$work/status.new' '$work/status'; sleep 600"
  for _ in $(seq 1 100); do [ -s "$work/status" ] && return 0; sleep 0.1; done
  fail "kelvor did not end"
}
# The pane's rows without trailing blanks, up to the last row with text.
pane() { tmx capture-pane -p -t t | sed 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# The rows as redirected output holds them: colours and CR removed; then the
# picture's rows alone, without our own dim lines.
(cd "$samples" && "$kelvor" --view MENU.ANS) >"$work/out"
sed $'s/\033\\[[0-9;]*m//g; s/\r$//; s/ *$//' "$work/out" >"$work/rows"
grep -av $'\033\\[0;90;40m' "$work/out" | sed $'s/\033\\[[0-9;]*m//g; s/\r$//; s/ *$//' |
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/picture"

case_name=full_width
start 80 MENU.ANS
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
pane >"$work/pane"
diff "$work/rows" "$work/pane" >/dev/null || fail "the pane differs from the picture: $(diff "$work/rows" "$work/pane" | head -5)"
grep -q '┌─' "$work/pane" || fail "no box lines on the pane"
tmx capture-pane -p -e -t t | grep -q $'\033\\[[0-9;]*95' || fail "no bright magenta on the pane"

case_name=narrow
start 40 MENU.ANS
pane >"$work/pane"
while IFS= read -r line; do printf '%s\n' "${line:0:40}"; done <"$work/picture" | sed 's/ *$//' >"$work/clipped"
# The screen's line is broken at blanks to fit; the rows below it are clipped.
head -1 "$work/pane" | grep -q '^-- MENU.ANS: "KELVOR' || fail "the screen's line does not come first: $(head -1 "$work/pane")"
[ "$(wc -L <"$work/pane")" -le 40 ] || fail "a line wider than the pane"
tail -n "$(wc -l <"$work/clipped")" "$work/pane" >"$work/pane.rows"
diff "$work/clipped" "$work/pane.rows" >/dev/null || fail "not the first 40 columns of each row: $(diff "$work/clipped" "$work/pane.rows" | head -5)"

echo "$failures failed"
[ "$failures" = 0 ]
