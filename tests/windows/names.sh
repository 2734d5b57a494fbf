#!/usr/bin/env bash
# A folder with names that differ only in case, as WSL folders, folders
# with per-folder case sensitivity and Samba shares of Linux folders hold
# them: made from Linux (wine itself cannot make a second spelling), then
# converted by kelvor.exe. The exact spelling comes first, else the first in
# byte order, and no other spelling is ever touched.
set -u
exe=$(realpath "$1")
wine cmd /c exit >/dev/null 2>&1 </dev/null
failures=0 case_name=""
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # name typed; files as NAME=bytes before it
  local typed=$1
  shift
  rm -rf "$work/here"
  mkdir "$work/here"
  for entry in "$@"; do printf '%s' "${entry#*=}" >"$work/here/${entry%%=*}"; done
  (cd "$work/here" && wine "$exe" "$typed" </dev/null >"$work/out" 2>&1)
  status=$?
}
holds() {  # file, bytes
  [ "$(cat "$work/here/$1" 2>/dev/null)" = "$2" ] || fail "$1 holds '$(cat "$work/here/$1" 2>/dev/null)', not '$2'"
}
converted() {  # file, original bytes: the display file's opening, then the screen
  [ "$(head -c 6 "$work/here/$1" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 1b5b306d0c02 ] &&
    [ "$(head -c $((6 + ${#2})) "$work/here/$1" | tail -c +7)" = "$2" ] || fail "$1 is not the display file of '$2'"
}
files() { [ "$(cd "$work/here" && ls | tr '\n' ' ')" = "$1" ] || fail "files: $(cd "$work/here" && ls | tr '\n' ' ')"; }

case_name=exact_lower
run menu.ans MENU.ANS=upper menu.ans=lower
[ "$status" = 0 ] || fail "exit status $status: $(tr -d '\r' <"$work/out" | grep module)"
holds MENU.ANS upper
converted menu.ans lower
holds menu.BAK lower
files "MENU.ANS menu.BAK menu.ans "

case_name=exact_upper
run MENU.ANS MENU.ANS=upper menu.ans=lower
[ "$status" = 0 ] || fail "exit status $status"
converted MENU.ANS upper
holds MENU.BAK upper
holds menu.ans lower

case_name=neither_spelt_so
# The first in byte order, as the Linux program chooses.
run Menu.Ans MENU.ANS=upper menu.ans=lower
[ "$status" = 0 ] || fail "exit status $status"
converted MENU.ANS upper
holds menu.ans lower

case_name=the_other_spellings_backup
# menu.BAK cannot be made beside MENU.BAK under wine (it can in a
# case-sensitive folder of Windows): the run stops before any change, and
# MENU.ANS's backup is never taken for menu.ans's.
run menu.ans MENU.ANS=upper menu.ans=lower MENU.BAK=older
holds MENU.ANS upper
holds MENU.BAK older
if [ "$status" = 0 ]; then holds menu.BAK lower; else holds menu.ans lower; files "MENU.ANS MENU.BAK menu.ans "; fi

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
