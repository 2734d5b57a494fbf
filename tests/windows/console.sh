#!/usr/bin/env bash
# kelvor.exe on a console: wine shows a tmux pane of 80x25 to the program as
# its console (virtual-terminal mode, UTF-8 output, key input through
# ReadConsoleInputW). Each case runs the Linux program in a pane of its own
# beside it and compares.
#
# wine 8 passes the program's controls through to the pane but keeps its
# own count of the columns written since the last CR or LF, controls
# included, and breaks the line itself when that count reaches the width.
# A screen drawn by cursor placement alone therefore comes out broken under
# wine at 80 columns (a real console parses the controls): there the
# complete run is compared in what that leaves intact, and once more in a
# pane 1000 columns wide, where wine's count never reaches the edge, screen
# for screen with its colours; the fatal report (whose lines end in CR LF)
# screen for screen at 80x25.
set -u
exe=$(realpath "$1")
linux=${2:-}
[ -n "$linux" ] && linux=$(realpath "$linux")
[ -x "$linux" ] || { echo "the Linux kelvor is needed to compare with (make test-windows builds it)"; exit 1; }
holder=${3:-}
[ -n "$holder" ] && holder=$(realpath "$holder")
file_holder=${4:-}
[ -n "$file_holder" ] && file_holder=$(realpath "$file_holder")
command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; exit 1; }

# wine's background processes, started before any pane: started from a
# pane they would write their start-up notes onto its screen.
wine cmd /c exit >/dev/null 2>&1 </dev/null

work=$(mktemp -d)
# A server of its own for each side and case: a server still going away must
# never meet the next case's session.
# The panes' commands are written for bash; tmux would start them with the
# user's login shell, which may be another.
tmx() { env -u TMUX SHELL="$BASH" tmux -L "kelvor-wine-$$-$case_name-$1" -f /dev/null "${@:2}"; }
holder_pid=""
cleanup() {
  [ -n "$holder_pid" ] && kill -9 "$holder_pid" 2>/dev/null
  tmx windows kill-server 2>/dev/null; tmx linux kill-server 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
failures=0 case_name=""
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

start() {  # side (windows or linux), arguments
  # Quoted for the pane's shell: the build folder's path may hold blanks.
  local side=$1 program="'$linux'"
  shift
  [ "$side" = windows ] && program="wine '$exe'"
  rm -f "$work/$side.status"
  tmx "$side" new-session -d -x "${width:-80}" -y 25 -s t \
    "cd '$work/$side' && echo 'left on the screen'; LANG=C.UTF-8 TERM=xterm-256color $program $*; echo \$? >'$work/$side.status'; sleep 600"
}
# A program of the Windows side that holds something (a lock, a file) in
# the windows folder until let_go; it says "held" once it does.
hold() {  # what to say if it never holds, program, arguments
  local why=$1
  shift
  rm -f "$work/keep-open" "$work/holder.out"
  mkfifo "$work/keep-open"
  (cd "$work/windows" && exec wine "$@" <"$work/keep-open" >"$work/holder.out" 2>&1) &
  holder_pid=$!
  exec 3>"$work/keep-open"
  for _ in $(seq 1 100); do grep -q held "$work/holder.out" 2>/dev/null && break; sleep 0.1; done
  grep -q held "$work/holder.out" || fail "$why: $(cat "$work/holder.out")"
}
let_go() {
  kill -9 "$holder_pid"
  wait "$holder_pid" 2>/dev/null
  holder_pid=""
  exec 3>&-
}
wait_for() {  # side, "status" or a text on the screen
  for _ in $(seq 1 150); do
    if [ "$2" = status ]; then [ -s "$work/$1.status" ] && return 0
    else tmx "$1" capture-pane -p -t t 2>/dev/null | grep -qF -- "$2" && return 0; fi
    sleep 0.1
  done
  return 1
}
screen() { tmx "$1" capture-pane -p -t t | sed 's/ *$//'; }
cursor() { tmx "$1" display-message -p -t t '#{cursor_y} #{cursor_x}'; }
same_screens() {
  local l w
  l=$(screen linux) w=$(screen windows)
  [ "$l" = "$w" ] || fail "screens differ: $(diff <(echo "$l") <(echo "$w") | head -8)"
  [ "$(cursor linux)" = "$(cursor windows)" ] || fail "cursor at $(cursor windows), on Linux $(cursor linux)"
}
# Ends the last case's panes and makes the folders of the next one.
next_case() {
  [ -n "${case_name:-}" ] && { tmx windows kill-server 2>/dev/null; tmx linux kill-server 2>/dev/null; }
  case_name=$1
  rm -rf "$work/linux" "$work/windows"
  mkdir -p "$work/linux" "$work/windows"
}

next_case complete_run
printf 'Hello  \033[D\r\n\033[1;33mYellow\033[0m  \033[D\032SAUCE' | tee "$work/linux/SCREEN.ANS" >"$work/windows/SCREEN.ANS"
start linux screen.ans /g
start windows screen.ans /g
wait_for linux status || fail "the Linux program did not end"
wait_for windows status || fail "kelvor.exe did not end"
[ "$(cat "$work/windows.status")" = 0 ] || fail "exit status $(cat "$work/windows.status")"
for f in SCREEN.ANS SCREEN.BAK; do cmp -s "$work/linux/$f" "$work/windows/$f" || fail "$f differs"; done
[ "$(cursor linux)" = "$(cursor windows)" ] || fail "cursor at $(cursor windows), on Linux $(cursor linux)"
# The display route, not the transcript: colours reached the pane, and the
# closing text ends the run where the Linux one does.
tmx windows capture-pane -p -e -t t | grep -q $'\033\\[97m' || fail "no bright white on the screen"
screen windows | grep -q "Filtering Done!" || fail "no closing text: $(screen windows | head -8)"
screen windows | grep -q "Back" || fail "no 'Back you go to:'"
screen windows | grep -q "Opening SCREEN.BAK" && fail "the transcript route was taken"

next_case complete_run_wide
printf 'Hello  \033[D\r\n\033[1;33mYellow\033[0m  \033[D\032SAUCE' | tee "$work/linux/SCREEN.ANS" >"$work/windows/SCREEN.ANS"
width=1000
start linux screen.ans /g
start windows screen.ans /g
width=80
wait_for linux status || fail "the Linux program did not end"
wait_for windows status || fail "kelvor.exe did not end"
[ "$(cat "$work/windows.status")" = 0 ] || fail "exit status $(cat "$work/windows.status")"
same_screens
[ "$(tmx linux capture-pane -p -e -t t)" = "$(tmx windows capture-pane -p -e -t t)" ] || fail "the colours differ"
screen windows | grep -q "Filtering Done!" || fail "no closing text: $(screen windows | head -8)"

next_case redirected
# Standard output to a file: the transcript goes there, and the console (the
# pane) is left alone, neither cleared through CONOUT$ nor set up.
printf 'Hi  \033[D\r\n' | tee "$work/linux/SCREEN.ANS" >"$work/windows/SCREEN.ANS"
start linux "screen.ans /a >out.txt"
start windows "screen.ans /a >out.txt"
wait_for linux status || fail "the Linux program did not end"
wait_for windows status || fail "kelvor.exe did not end"
[ "$(cat "$work/windows.status")" = 0 ] || fail "exit status $(cat "$work/windows.status")"
for f in SCREEN.ANS SCREEN.BAK out.txt; do cmp -s "$work/linux/$f" "$work/windows/$f" || fail "$f differs"; done
[ "$(screen linux)" = "$(screen windows)" ] || fail "screens differ: $(diff <(screen linux) <(screen windows) | head -8)"
screen windows | grep -q 'left on the screen' || fail "the console was cleared"

next_case name_outside_ascii
# The name reaches the program as UTF-8 from the wide command line, and its
# bytes come back on the screen as the glyphs the Linux program shows.
name=$'\xc3\x84rger\xe2\x98\xba.ans'  # Ärger☺.ans
start linux "'$name'"
start windows "'$name'"
wait_for linux status || fail "the Linux program did not end"
wait_for windows status || fail "kelvor.exe did not end"
[ "$(cat "$work/windows.status")" = 1 ] || fail "exit status $(cat "$work/windows.status")"
screen windows | grep -q 'NOT FOUND!' || fail "no NOT FOUND: $(screen windows | head -3)"
same_screens

next_case fatal_report_and_key
# A folder under the target's name: the same fatal error on both systems.
mkdir "$work/linux/SUB.ANS" "$work/windows/SUB.ANS"
start linux sub.ans
start windows sub.ans
wait_for linux "Hit any key" || fail "no key prompt on Linux"
wait_for windows "Hit any key" || fail "no key prompt: $(screen windows | head -5)"
sleep 0.5
[ -s "$work/windows.status" ] && fail "kelvor.exe did not wait for a key"
same_screens
# One key ends the run; the screen after it is the same as on Linux.
tmx windows send-keys -t t x
tmx linux send-keys -t t x
wait_for linux status || fail "the Linux program did not take the key"
wait_for windows status || fail "kelvor.exe did not take the key"
[ "$(cat "$work/windows.status" 2>/dev/null)" = 1 ] || fail "exit status $(cat "$work/windows.status" 2>/dev/null)"
same_screens

next_case ctrl_c_at_the_key_prompt
# Ctrl-C is a key like any other there: the run ends as after any key,
# with the report's exit status and its screen.
mkdir "$work/linux/SUB.ANS" "$work/windows/SUB.ANS"
start linux sub.ans
start windows sub.ans
wait_for linux "Hit any key" || fail "no key prompt on Linux"
wait_for windows "Hit any key" || fail "no key prompt: $(screen windows | head -5)"
sleep 0.5
tmx windows send-keys -t t C-c
tmx linux send-keys -t t C-c
wait_for linux status || fail "the Linux program did not take Ctrl-C"
wait_for windows status || fail "kelvor.exe did not take Ctrl-C"
[ "$(cat "$work/windows.status" 2>/dev/null)" = 1 ] || fail "exit status $(cat "$work/windows.status" 2>/dev/null)"
same_screens

if [ -n "$holder" ]; then
  next_case lock_wait_line
  # Another process holds the folder's lock: the run shows that it waits on
  # a line of its own, and the line is gone once the run goes on.
  printf 'Hello\r\n' >"$work/windows/SCREEN.ANS"
  hold "the holder did not take the lock" "$holder" .
  width=1000
  start windows screen.ans
  width=80
  wait_for windows "Waiting for another KELVOR run in the current folder ..." ||
    fail "no waiting line: $(screen windows | head -3)"
  let_go
  wait_for windows status || fail "kelvor.exe did not go on"
  [ "$(cat "$work/windows.status")" = 0 ] || fail "exit status $(cat "$work/windows.status")"
  screen windows | grep -q "Waiting" && fail "the waiting line stayed"
  screen windows | grep -q "Filtering Done!" || fail "no closing text: $(screen windows | head -8)"
fi

if [ -n "$file_holder" ]; then
  next_case lock_file_of_another_program
  # A kelvor.lock no run made, open in another program without sharing:
  # the run waits for it too, but says whom it waits for; once that
  # program lets go, the file serves as the lock and stays.
  printf 'Hello\r\n' >"$work/windows/SCREEN.ANS"
  printf "the user's own" >"$work/windows/kelvor.lock"
  hold "the holder did not open kelvor.lock" "$file_holder" kelvor.lock n
  width=1000
  start windows screen.ans
  width=80
  wait_for windows "Waiting for another program to close kelvor.lock in the current folder ..." ||
    fail "no waiting line: $(screen windows | head -3)"
  screen windows | grep -q "KELVOR run" && fail "another KELVOR run blamed: $(screen windows | head -3)"
  let_go
  wait_for windows status || fail "kelvor.exe did not go on"
  [ "$(cat "$work/windows.status")" = 0 ] || fail "exit status $(cat "$work/windows.status")"
  screen windows | grep -q "Waiting" && fail "the waiting line stayed"
  [ "$(cat "$work/windows/kelvor.lock")" = "the user's own" ] || fail "kelvor.lock changed"
fi

next_case view
# The view on the console: its rows and colours as on Linux. Every row holds
# colour changes, so it is compared in a pane wine cannot wrap (see above).
cp "$(dirname "$0")/../../samples/MENU.ANS" "$work/linux/"
cp "$(dirname "$0")/../../samples/MENU.ANS" "$work/windows/"
width=1000
start linux --view MENU.ANS
start windows --view MENU.ANS
width=80
wait_for linux status || fail "the Linux program did not end"
wait_for windows status || fail "kelvor.exe did not end"
[ "$(cat "$work/windows.status")" = 0 ] || fail "exit status $(cat "$work/windows.status")"
same_screens
# (wine moves a colour change that only blanks follow to the next text, so
# the captures' colour codes differ on blank rows; the bytes sent are the
# Linux program's, as end_to_end.sh shows.)
screen windows | grep -q "┌─" || fail "no box lines: $(screen windows | head -4)"
tmx windows capture-pane -p -e -t t | grep -q $'\033\\[[0-9;]*95' || fail "no bright magenta on the screen"
cmp -s "$work/linux/MENU.ANS" "$work/windows/MENU.ANS" || fail "the screen changed"

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
