#!/usr/bin/env bash
# Runs kelvor in a detached tmux pane of 80x25 and checks what the screen
# shows: the usage screen, a complete run's final screen, and a fatal error
# followed by the key prompt answered by one key.
set -u
kelvor=$1
command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; exit 1; }

work=$(mktemp -d)
# A server of its own for each case: a server that is still going away
# must never meet the next case's session.
socket=""
tmx() { env -u TMUX tmux -L "$socket" -f /dev/null "$@"; }
trap '[ -n "$socket" ] && tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0 passed=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

# Starts kelvor with the given arguments in a fresh pane; the pane's shell
# writes the exit status to a file and then waits silently.
start() {
  rm -f "$work/status"
  [ -n "$socket" ] && tmx kill-server 2>/dev/null
  socket="kelvor-run-$$-$case_name"
  tmx new-session -d -x 80 -y 25 -s t \
    "cd '$work/dir' && TERM=xterm-256color '$kelvor' $*; echo \$? >'$work/status'; sleep 600"
}
wait_for() {  # a file, or a text on the screen
  for _ in $(seq 1 100); do
    if [ "$1" = status ]; then [ -s "$work/status" ] && return 0
    else tmx capture-pane -p -t t 2>/dev/null | grep -qF -- "$1" && return 0; fi
    sleep 0.1
  done
  return 1
}
row() { tmx capture-pane -p -t t | sed -n "${1}p" | sed 's/ *$//'; }
cursor() { tmx display-message -p -t t '#{cursor_y} #{cursor_x}'; }
expect_row() {  # row number, expected text
  local got; got=$(row "$1")
  [ "$got" = "$2" ] || fail "row $1 is '$got', expected '$2'"
}
expect_cursor() {  # 1-based row and column
  local got; got=$(cursor)
  [ "$got" = "$(($1 - 1)) $(($2 - 1))" ] || fail "cursor at (0-based) '$got', expected row $1 column $2"
}
finish() { [ "$failures" = "$before" ] && passed=$((passed + 1)); }

mkdir -p "$work/dir"

case_name=usage before=$failures
start ""
wait_for status || fail "kelvor did not end"
expect_row 1 "Bad Command Line Parameters!"
expect_row 2 ""
expect_row 3 "Example:"
expect_row 4 "KELVOR <ANSI FILE> /A /C /G"
expect_row 7 "The switch /A turns the user's ability to abort the screen with the spacebar off"
expect_row 8 "The switch /C stops KELVOR from adding the clear screen to the output file."
expect_row 10 "The switch /M adds a pause to the end of the output file"
expect_cursor 11 1
[ "$(cat "$work/status")" = 2 ] || fail "exit status $(cat "$work/status")"
finish

case_name=complete_run before=$failures
printf 'Hello  \033[D\r\n' >"$work/dir/SCREEN.ANS"
start "screen.ans /g"
wait_for status || fail "kelvor did not end"
expect_row 1 "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"
expect_row 3 "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"
expect_row 4 ""
expect_row 5 ""
expect_row 6 "Filtering Done!"
expect_row 7 ""
expect_row 24 "Back you go to:"
expect_row 25 ""
expect_cursor 24 16
row 2 | grep -q "Version 0.04" || fail "row 2 is not the title"
tmx capture-pane -p -e -t t | sed -n 6p | grep -q $'\033\\[[0-9;]*97m\\|\033\\[1;37m\\|\033\\[1m' ||
  fail "row 6 is not bright white"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
cmp -s "$work/dir/SCREEN.ANS" <(printf '\033[0m\014\002\007Hello ') || fail "display file differs"
finish

case_name=fatal_then_key before=$failures
start "NOWHERE/SCREEN.ANS"
wait_for "Hit any key to return to system" || fail "no key prompt"
expect_row 1 ""
case "$(row 2)" in "Path not found in module KELVOR at "*) ;; *) fail "row 2 is '$(row 2)'" ;; esac
expect_row 3 ""
expect_row 4 "Hit any key to return to system"
# Keys typed before the wait are discarded, so the key goes in only once the
# pane's terminal is in raw mode, which the wait sets after its flush.
raw=0
for _ in $(seq 1 100); do
  stty -F "$(tmx display-message -p -t t '#{pane_tty}')" -a 2>/dev/null | grep -q -- '-icanon' && { raw=1; break; }
  sleep 0.1
done
[ $raw = 1 ] || fail "the terminal never went into raw mode for the key"
[ -s "$work/status" ] && fail "kelvor ended before a key was pressed"
tmx send-keys -t t x
wait_for status || fail "kelvor did not end after a key"
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
expect_row 4 "Hit any key to return to system"
expect_cursor 5 1
finish

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
