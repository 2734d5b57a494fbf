#!/usr/bin/env bash
# The view's pager, with a fake one in PAGER that keeps what it is given: on
# a terminal (a pty made by script) a picture taller than the terminal goes
# to it; a short one, one that just fits with the shell's prompt below it,
# --no-pager and redirected output never start it.
set -u
kelvor=$(realpath "$1")
samples=$(realpath "$2")
command -v script >/dev/null || { echo "script is missing (Debian package util-linux)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

printf '#!/bin/sh\ncat >"%s"\n' "$work/paged" >"$work/fake-pager"
chmod +x "$work/fake-pager"
for i in $(seq 1 60); do printf 'row %d\r\n' "$i"; done >"$work/TALL.ANS"

rows=25
on_pty() {  # arguments of kelvor; its terminal output in $work/tty
  rm -f "$work/paged"
  script -q -e -c "stty rows $rows cols 80; PAGER='$work/fake-pager' LC_ALL=C.UTF-8 TERM=xterm '$kelvor' $*" /dev/null \
    </dev/null >"$work/tty" 2>&1
}

case_name=tall
on_pty --view "'$work/TALL.ANS'" || fail "status $?"
[ -f "$work/paged" ] || fail "the pager was not started"
grep -q 'row 60' "$work/paged" 2>/dev/null || fail "the pager did not get the whole picture"
grep -q 'TALL.ANS: no SAUCE record' "$work/paged" 2>/dev/null || fail "the pager did not get the screen's line"
grep -q 'row 1' "$work/tty" && fail "the picture also reached the terminal"

case_name=no_pager
on_pty --view --no-pager "'$work/TALL.ANS'" || fail "status $?"
[ -f "$work/paged" ] && fail "the pager was started"
grep -q 'row 60' "$work/tty" || fail "the picture did not reach the terminal"

case_name=missing_pager
rm -f "$work/paged"
script -q -e -c "stty rows 25 cols 80; PAGER=no-such-pager-kelvor LC_ALL=C.UTF-8 TERM=xterm '$kelvor' --view '$work/TALL.ANS'" \
  /dev/null </dev/null >"$work/tty" 2>&1 || fail "status $?"
grep -q 'row 60' "$work/tty" || fail "with no such pager the picture was lost"

case_name=short
on_pty --view "'$samples/MENU.ANS'" || fail "status $?"
[ -f "$work/paged" ] && fail "the pager was started for a short picture"

# The screen's dim line, the picture and the shell's prompt after them
# exactly as tall as the terminal: all of it stays in sight, no pager. One
# picture row more would scroll the dim line away: the pager.
while read -r rows picture_rows paged; do
  case_name="picture of $picture_rows rows on $rows"
  for i in $(seq 1 "$picture_rows"); do printf 'row %d\r\n' "$i"; done >"$work/EXACT.ANS"
  on_pty --view "'$work/EXACT.ANS'" || fail "status $?"
  if [ "$paged" = yes ]; then
    [ -f "$work/paged" ] || fail "the pager was not started"
  else
    [ -f "$work/paged" ] && fail "the pager was started"
    grep -q "row $picture_rows" "$work/tty" || fail "the picture did not reach the terminal"
  fi
done <<'CASES'
25 23 no
25 24 yes
10 8 no
10 9 yes
CASES
rows=25

case_name=redirected
rm -f "$work/paged"
PAGER="$work/fake-pager" "$kelvor" --view "$work/TALL.ANS" >"$work/out" || fail "status $?"
[ -f "$work/paged" ] && fail "the pager was started with output redirected"
grep -q 'row 60' "$work/out" || fail "the picture is not in the output"

echo "$failures failed"
[ "$failures" = 0 ]
