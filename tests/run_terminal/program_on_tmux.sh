#!/usr/bin/env bash
# Runs kelvor in a detached tmux pane and checks what the screen shows: the
# usage screen, a complete run's final screen on terminals larger and
# smaller than 80x25 and after an untidy earlier program, a fatal error
# followed by the key prompt answered by one key with keys typed around it,
# NO_COLOR, a name with C1 control bytes on a dumb terminal, a UTF-8 name,
# the line of a wait for another run's lock, Ctrl-C stopping a batch between
# screens, a SIGTERM at the prompt, a batch of 300 screens with one
# missing, and a batch's count line with the key prompt on short and narrow
# terminals.
set -u
kelvor=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; exit 1; }

work=$(mktemp -d)
# A server of its own for each case: a server that is still going away
# must never meet the next case's session.
socket=""
# The panes' commands are written for bash; tmux would start them with the
# user's login shell, which may be another.
tmx() { env -u TMUX SHELL="$BASH" tmux -L "$socket" -f /dev/null "$@"; }
trap '[ -n "$socket" ] && tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0 passed=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

# Starts kelvor with the given arguments in a fresh pane of $cols x $rows;
# the pane's shell runs $first first, gives kelvor the environment changes
# $envs (as env takes them: any -u first), writes the exit
# status to a file, keeps whatever input kelvor left unread in a file, and
# then waits silently.
cols=80 rows=25 first=: envs=TERM=xterm-256color
start() {
  rm -f "$work/status" "$work/leftover"
  [ -n "$socket" ] && tmx kill-server 2>/dev/null
  socket="kelvor-run-$$-$case_name"
  tmx new-session -d -x "$cols" -y "$rows" -s t \
    "cd '$work/dir' && $first; env $envs '$kelvor' $*; echo \$? >'$work/status.new';
     stty -icanon min 0 time 3; dd bs=4096 count=1 of='$work/leftover' 2>/dev/null;
     mv '$work/status.new' '$work/status'; sleep 600"
  cols=80 rows=25 first=: envs=TERM=xterm-256color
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
# Waits until the pane's terminal is in the key wait's mode (flow control off
# as well) or kelvor has ended.
wait_for_key_wait() {
  local tty; tty=$(tmx display-message -p -t t '#{pane_tty}')
  for _ in $(seq 1 100); do
    stty -F "$tty" -a 2>/dev/null | grep -q -- '-ixon' && return 0
    [ -s "$work/status" ] && return 1
    sleep 0.1
  done
  return 1
}
expect_final_screen() {  # the complete run's last screen on 80x25 or more
  expect_row 1 "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"
  expect_row 4 ""
  expect_row 6 "Filtering Done!"
  expect_row 24 "Back you go to:"
  expect_row 25 ""
  expect_cursor 24 16
}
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
expect_row 11 "Name several ANSI files (KELVOR *.ANS /G) to filter them all in one run."
expect_cursor 12 1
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
# Keys typed during the pause before the wait: not echoed, and nothing
# stops or suspends the run. (That they do not answer the prompt is timed
# exactly in the console's own tmux test; here a slow machine may let them
# arrive once the wait has begun, and then they answer it.)
tmx send-keys -t t abc Enter C-c C-z 'C-\'
if wait_for_key_wait; then
  # The answer, with the rest of an escape sequence and a pasted line behind it.
  tmx send-keys -t t Escape '[A' 'echo pasted' Enter
fi
wait_for status || fail "kelvor did not end after a key"
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
expect_row 1 ""
case "$(row 2)" in "Path not found in module KELVOR at "*) ;; *) fail "row 2 is '$(row 2)'" ;; esac
expect_row 3 ""
expect_row 4 "Hit any key to return to system"
expect_row 5 ""
expect_cursor 5 1
[ -s "$work/leftover" ] && fail "the shell got what was typed: '$(cat -v "$work/leftover")'"
finish

# At the key prompt Ctrl-C is a key like any other: it answers the prompt
# and the run ends as the failure it was, not as an interrupt.
case_name=ctrl_c_answers_the_key_prompt before=$failures
start "NOWHERE/SCREEN.ANS"
wait_for_key_wait || fail "the key wait never began"
tmx send-keys -t t C-c
wait_for status || fail "kelvor did not end after Ctrl-C at the prompt"
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
expect_row 4 "Hit any key to return to system"
finish

case_name=larger_terminal before=$failures
cols=100 rows=30 first="printf '\\033[3;12r'; for i in \$(seq 1 30); do printf '\\033[%sH%s' \$i \$(printf '~%.0s' \$(seq 1 100)); done"
start "screen.ans"
wait_for status || fail "kelvor did not end"
tmx capture-pane -p -t t | grep -q '~' && fail "old text is left on the screen"
expect_final_screen
finish

for size in 80x20 60x20 40x10; do
  case_name=complete_run_$size before=$failures
  cols=${size%x*} rows=${size#*x}
  start "screen.ans"
  wait_for status || fail "kelvor did not end"
  # The view ends on the cursor's row, the terminal's last.
  expect_row "${size#*x}" "Back you go to:"
  expect_cursor "${size#*x}" 16
  expect_row $((${size#*x} - 1)) ""
  [ -n "$(row $((${size#*x} - 2)))" ] || fail "the credits' last line is not above the last two rows"
  finish
done

case_name=short_terminal_key_prompt before=$failures
head -c 9000000 /dev/zero | tr '\0' A >"$work/dir/BIG.ANS"
cols=80 rows=20
start "big.ans"
wait_for "Hit any key to return to system" || fail "the key prompt is not on the screen"
wait_for_key_wait || fail "the key wait never began"
expect_row 20 "Hit any key to return to system"
expect_cursor 20 32
expect_row 18 "Out of string space in module KELVOR at reading the screen"
tmx send-keys -t t x
wait_for status || fail "kelvor did not end after a key"
expect_cursor 20 1
finish

case_name=no_color before=$failures
printf 'Hello\r\n' >"$work/dir/SCREEN.ANS"
envs="TERM=xterm-256color NO_COLOR=1"
start "screen.ans"
wait_for status || fail "kelvor did not end"
expect_final_screen
tmx capture-pane -p -e -t t | grep -qE $'\033\\[([0-9]*;)*(3[0-8]|4[0-8]|9[0-7]|10[0-7])[;m]' &&
  fail "colours on the screen with NO_COLOR set"
finish

case_name=batch_of_300 before=$failures
mkdir -p "$work/dir/batch"
for i in $(seq -w 1 300); do printf 'Hello %s\r\n' "$i" >"$work/dir/batch/S$i.ANS"; done
start "/C" "batch/S1*.ANS" "batch/GONE.ANS" "batch/S[023]*.ANS"
wait_for "Hit any key to return to system" || fail "no key prompt after a missing screen"
wait_for_key_wait || fail "the key wait never began"
# The banner stays at the top; the screens' lines scroll through the window
# below it; the count and the credits end it, then the one prompt.
row 2 | grep -q "Version 0.04" || fail "row 2 is not the title"
expect_row 5 "300 screens converted, 1 failed; failed: batch/GONE.ANS"
expect_row 23 "Back you go to:"
expect_row 24 "Hit any key to return to system"
tmx send-keys -t t x
wait_for status || fail "kelvor did not end after a key"
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
cmp -s "$work/dir/batch/S300.ANS" <(printf '\002Hello 300') || fail "the last screen was not converted"
[ "$(ls "$work/dir/batch" | grep -c BAK)" = 300 ] || fail "not every screen has its backup"
finish

# However short or narrow the terminal, the batch's count line is in sight
# with the key prompt (broken between words where the terminal is narrow).
for size in 80x25 100x15 40x10; do
  case_name=count_line_with_the_key_prompt_$size before=$failures
  printf 'Hello\r\n' >"$work/dir/GOOD.ANS"
  cols=${size%x*} rows=${size#*x}
  start "GOOD.ANS" "NOSUCH.ANS"
  wait_for "Hit any key to return to system" || fail "no key prompt after a missing screen"
  wait_for_key_wait || fail "the key wait never began"
  prompt_row=$(($(tmx display-message -p -t t '#{cursor_y}') + 1))
  expect_row "$prompt_row" "Hit any key to return to system"
  expect_row $((prompt_row - 1)) "Back you go to:"
  shown=$(tmx capture-pane -p -t t | tr -s ' \n' ' ')
  case "$shown" in
    *"1 screen converted, 1 failed; failed: NOSUCH.ANS "*) ;;
    *) fail "the count line is not on the screen: $(tmx capture-pane -p -t t)" ;;
  esac
  tmx send-keys -t t x
  wait_for status || fail "kelvor did not end after a key"
  [ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
  finish
done

for locale in C C.UTF-8; do
  case_name=c1_name_on_dumb_terminal_$locale before=$failures
  envs="-u LC_ALL -u LC_CTYPE TERM=dumb LANG=$locale" first="printf 'OLD TEXT\\r\\n'"
  start "$'\\xc2\\x9b2J\\x9b2J'"
  wait_for status || fail "kelvor did not end"
  expect_row 1 "OLD TEXT"
  # A C1 control is a character without a glyph; a lone byte is no UTF-8.
  expect_row 2 "?2J?2J NOT FOUND!"
  finish
done

case_name=utf8_name before=$failures
envs="-u LC_ALL -u LC_CTYPE TERM=xterm-256color LANG=C.UTF-8"
start "café€.ans"
wait_for status || fail "kelvor did not end"
expect_row 1 "CAFé?.ANS NOT FOUND!"
finish

# Another run holds the folder: the wait has a line of its own, gone once
# the run goes on.
case_name=lock_wait_line before=$failures
printf 'Hello\r\n' >"$work/dir/SCREEN.ANS"
flock "$work/dir" sleep 2 &
holder=$!
sleep 0.2
start "screen.ans"
wait_for "Waiting for another KELVOR run in the current folder ..." || fail "no waiting line"
wait_for status || fail "kelvor did not end"
wait "$holder"
expect_final_screen
tmx capture-pane -p -t t | grep -qF "Waiting" && fail "the waiting line stayed"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
finish

# Ctrl-C typed while the second screen waits for its folder: that screen
# still ends whole, the third never starts, and the count says so.
case_name=ctrl_c_stops_a_batch before=$failures
mkdir -p "$work/dir/ca" "$work/dir/cb" "$work/dir/cc"
for d in ca cb cc; do printf 'Hello\r\n' >"$work/dir/$d/S.ANS"; done
flock "$work/dir/cb" sleep 2 &
holder=$!
sleep 0.2
start "/C" "ca/S.ANS" "cb/S.ANS" "cc/S.ANS"
# The batch's lines show a screen at a time: the wait has no line here.
sleep 0.6
[ -s "$work/status" ] && fail "kelvor did not wait for the folder"
tmx send-keys -t t C-c
wait_for status || fail "kelvor did not end"
wait "$holder"
[ "$(cat "$work/status")" = 130 ] || fail "exit status $(cat "$work/status")"
tmx capture-pane -p -t t | grep -qF "2 screens converted, 1 left (interrupted)" || fail "no count of what was left"
cmp -s "$work/dir/cb/S.ANS" <(printf '\002Hello') || fail "the screen in hand did not end whole"
cmp -s "$work/dir/cc/S.ANS" <(printf 'Hello\r\n') || fail "the screen after the interrupt was touched"
[ -e "$work/dir/cc/S.BAK" ] && fail "the screen after the interrupt has a backup"
finish

# SIGTERM at the key prompt, the report in its colour: the wait ends, and
# the terminal gets its colours back and keeps its whole scroll region. (No
# screen leaves a region set at a point where the run can wait; the
# console's own test checks that the bytes put one back.)
case_name=signal_restores_colours_and_region before=$failures
start "no-such-folder/menu.ans"
wait_for_key_wait || fail "the key wait never began"
kill -TERM "$(pgrep -P "$(tmx display-message -p -t t '#{pane_pid}')")"
wait_for status || fail "kelvor did not end on SIGTERM"
# What the terminal echoes now shows in the pen the run left.
tmx send-keys -t t zz
wait_for zz || fail "nothing echoed after the run"
[ "$(tmx display-message -p -t t '#{scroll_region_upper} #{scroll_region_lower}')" = "0 24" ] ||
  fail "scroll region left at $(tmx display-message -p -t t '#{scroll_region_upper} #{scroll_region_lower}')"
# The last foreground the pane was given is the default one again.
last_fg=$(tmx capture-pane -p -e -t t | grep -oE $'\033\\[[0-9;]*m' |
  grep -E $'\\[(([0-9;]*;)?(3[0-9]|9[0-7]|0)(;[0-9;]*)?|)m' | tail -1)
case "$last_fg" in $'\033[39m' | $'\033[0m' | $'\033[m') ;; *) fail "colours left on the terminal: $(printf %q "$last_fg")" ;; esac
finish

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
