#!/usr/bin/env bash
# kelvor.exe under wine with standard output redirected, against the Linux
# program: the same screens give the same display files, backups,
# transcripts and exit codes; the Windows forms of a name work; a device is
# refused.
set -u
exe=$(realpath "$1")
linux=${2:-}
[ -n "$linux" ] && linux=$(realpath "$linux")
[ -x "$linux" ] || { echo "the Linux kelvor is needed to compare with (make test-windows builds it)"; exit 1; }
samples=$(cd "$(dirname "$0")/../../samples" && pwd)

# wine's background processes start now, not inside a case whose output is
# compared.
wine cmd /c exit >/dev/null 2>&1 </dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

# Runs both programs on the same files, each in a folder of its own, and
# compares everything they leave.
both() {  # file to set up (or ""), arguments...
  local file=$1
  shift
  rm -rf "$work/linux" "$work/windows"
  mkdir -p "$work/linux" "$work/windows"
  if [ -n "$file" ]; then
    cp "$samples/$file" "$work/linux/"
    cp "$samples/$file" "$work/windows/"
  fi
  (cd "$work/linux" && "$linux" "$@" >../linux.out </dev/null 2>../linux.err; echo $? >../linux.status)
  (cd "$work/windows" && wine "$exe" "$@" >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
  cmp -s "$work/linux.out" "$work/windows.out" || fail "transcripts differ: $(diff <(cat -A "$work/linux.out") <(cat -A "$work/windows.out") | head -5)"
  # The standard-error line of a failed ending; wine may add notes of its own.
  [ "$(grep '^kelvor:' "$work/linux.err")" = "$(grep '^kelvor:' "$work/windows.err")" ] ||
    fail "standard error differs: '$(grep '^kelvor:' "$work/windows.err")', on Linux '$(cat "$work/linux.err")'"
  [ "$(cat "$work/linux.status")" = "$(cat "$work/windows.status")" ] ||
    fail "exit status $(cat "$work/windows.status"), on Linux $(cat "$work/linux.status")"
  [ "$(cd "$work/linux" && ls)" = "$(cd "$work/windows" && ls)" ] ||
    fail "files differ: $(cd "$work/linux" && ls | tr '\n' ' ')/ $(cd "$work/windows" && ls | tr '\n' ' ')"
  for f in $(cd "$work/linux" && ls); do
    cmp -s "$work/linux/$f" "$work/windows/$f" || fail "$f differs"
  done
}
expect_status() { [ "$(cat "$work/windows.status")" = "$1" ] || fail "exit status $(cat "$work/windows.status"), expected $1"; }

case_name=complete_runs
both MENU.ANS MENU.ANS /A /G
expect_status 0
both WELCOME.ANS welcome.ans /c /m
both GOODBYE.ANS GOODBYE.ANS
# The program's own output, converted again, is unchanged but for the
# framing it asks for.
(cd "$work/linux" && "$linux" GOODBYE.ANS /M >/dev/null) && (cd "$work/windows" && wine "$exe" GOODBYE.ANS /M >/dev/null 2>&1)
cmp -s "$work/linux/GOODBYE.ANS" "$work/windows/GOODBYE.ANS" || fail "second run differs"
cmp -s "$work/linux/GOODBYE.BAK" "$work/windows/GOODBYE.BAK" || fail "second backup differs"

case_name=usage
both "" ""
expect_status 2
both ""
expect_status 2

case_name=missing_file
both "" NOTHERE.ANS
expect_status 1
grep -qx 'kelvor: NOTHERE.ANS: not found (at the check of the target)' "$work/windows.err" ||
  fail "no standard-error line: $(cat "$work/windows.err")"

case_name=windows_names
# An absolute name with backslashes, a drive-relative one and a parent
# folder's: each converts the file as the plain name does on Linux.
rm -rf "$work/linux" && mkdir -p "$work/linux" && cp "$samples/MENU.ANS" "$work/linux/"
(cd "$work/linux" && "$linux" MENU.ANS /G >/dev/null)
drive_path="Z:$(printf '%s' "$work/windows" | tr / '\\')"
for form in "$drive_path\\MENU.ANS" "Z:menu.ans" "..\\WINDOWS\\MENU.ANS"; do
  rm -rf "$work/windows" && mkdir -p "$work/windows/SUB" && cp "$samples/MENU.ANS" "$work/windows/"
  here="$work/windows"
  [ "${form:0:2}" = ".." ] && here="$work/windows/SUB" && form="..\\MENU.ANS"
  (cd "$here" && wine "$exe" "$form" /G >"$work/windows.out" </dev/null 2>&1; echo $? >"$work/windows.status")
  expect_status 0
  cmp -s "$work/linux/MENU.ANS" "$work/windows/MENU.ANS" || fail "$form: display file differs"
  cmp -s "$work/linux/MENU.BAK" "$work/windows/MENU.BAK" || fail "$form: backup differs"
done

case_name=wildcards
# The program expands a pattern itself, to the regular files that match, in
# the order of their names without regard to case: the same as naming them
# one by one on Linux.
rm -rf "$work/linux" "$work/windows"
for d in linux windows; do
  mkdir -p "$work/$d/SUB/FOLDER.ANS"
  cp "$samples/MENU.ANS" "$work/$d/MENU.ANS"
  cp "$samples/WELCOME.ANS" "$work/$d/welcome.ans"
  cp "$samples/GOODBYE.ANS" "$work/$d/SUB/Goodbye.Ans"
  cp "$samples/MENU.ANS" "$work/$d/SUB/menu.ans"
  echo notes >"$work/$d/SUB/notes.txt"
done
(cd "$work/linux" && "$linux" /C MENU.ANS welcome.ans SUB/Goodbye.Ans SUB/menu.ans >../linux.out </dev/null 2>&1; echo $? >../linux.status)
(cd "$work/windows" && wine "$exe" /C "*.ANS" 'sub\*.a?s' >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 0
sed 's|SUB/|SUB\\|g' "$work/linux.out" | cmp -s - "$work/windows.out" ||
  fail "transcripts differ: $(diff <(sed 's|SUB/|SUB\\|g' "$work/linux.out" | cat -A) <(cat -A "$work/windows.out") | head -5)"
for f in MENU.ANS MENU.BAK welcome.ans welcome.BAK SUB/Goodbye.Ans SUB/Goodbye.BAK SUB/menu.ans SUB/menu.BAK SUB/notes.txt; do
  cmp -s "$work/linux/$f" "$work/windows/$f" || fail "$f differs"
done
grep -q "^4 screens converted" <(tr -d '\r' <"$work/windows.out") || fail "no count of 4 screens"
# A pattern that matches nothing is that pattern's NOT FOUND; the others go on.
(cd "$work/windows" && wine "$exe" "*.XYZ" MENU.ANS >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 1
grep -q '^\*\.XYZ NOT FOUND!' <(tr -d '\r' <"$work/windows.out") || fail "no NOT FOUND for the pattern: $(tr -d '\r' <"$work/windows.out" | grep -v '^ ' | tail -5)"
grep -q "^1 screen converted, 1 failed" <(tr -d '\r' <"$work/windows.out") || fail "no count for the pattern"
# "*" meets the folder's lock file, held by the run itself: never a screen.
rm -rf "$work/windows" && mkdir -p "$work/windows" && cp "$samples/MENU.ANS" "$work/windows/"
(cd "$work/windows" && wine "$exe" "*" >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 0
grep -q "^1 screen converted$" <(tr -d '\r' <"$work/windows.out") || fail "*: $(tr -d '\r' <"$work/windows.out" | grep -v '^ ' | tail -5)"
[ "$(cd "$work/windows" && ls | tr '\n' ' ')" = "MENU.ANS MENU.BAK " ] || fail "*: left $(ls "$work/windows")"

case_name=devices
for device in NUL CON.ANS com1 'SUB\LPT1.TXT'; do
  rm -rf "$work/windows" && mkdir -p "$work/windows/SUB"
  (cd "$work/windows" && wine "$exe" "$device" >"$work/windows.out" </dev/null 2>&1; echo $? >"$work/windows.status")
  expect_status 1
  grep -q "Device unavailable" "$work/windows.out" || fail "$device: $(tr -d '\r' <"$work/windows.out" | tail -3)"
  [ -z "$(ls -A "$work/windows/SUB")" ] || fail "$device: left $(ls "$work/windows/SUB")"
done

case_name=own_files
# The program's temporary files and its lock file, named as screens (in any
# letter case, with the dots Windows drops): skipped, and left as they are,
# though the folder's lock would sweep a killed run's temporary file away.
for name in .kelvor-4242.tmp .KELVOR-4242-2.TMP kelvor.lock KELVOR.LOCK. ; do
  rm -rf "$work/windows" && mkdir -p "$work/windows"
  on_disk=$(tr 'A-Z' 'a-z' <<<"${name%.}")
  printf 'not a screen' >"$work/windows/$on_disk"
  (cd "$work/windows" && wine "$exe" -q "$name" >"$work/windows.out" </dev/null 2>"$work/windows.err"; echo $? >"$work/windows.status")
  expect_status 0
  grep -qF "$name: skipped, a file of kelvor's own" "$work/windows.out" || fail "$name: $(tr -d '\r' <"$work/windows.out")"
  [ "$(cat "$work/windows/$on_disk")" = "not a screen" ] || fail "$name: $on_disk changed or gone"
  [ "$(ls -A "$work/windows")" = "$on_disk" ] || fail "$name: left $(ls -A "$work/windows")"
done

case_name=trailing_dot_bak
# Windows drops the dot at the end: MENU.BAK. is MENU.BAK, its own backup,
# and the hint says so (not a clash with MENU.BAK.BAK).
rm -rf "$work/windows" && mkdir -p "$work/windows" && printf 'menu' >"$work/windows/MENU.BAK"
(cd "$work/windows" && wine "$exe" MENU.BAK. >"$work/windows.out" </dev/null 2>"$work/windows.err"; echo $? >"$work/windows.status")
expect_status 1
grep -q "^kelvor: MENU.BAK.: File already exists (at backup rotation); a screen whose extension is BAK would be its own backup" \
  "$work/windows.err" || fail "$(grep '^kelvor:' "$work/windows.err")"
[ "$(cat "$work/windows/MENU.BAK")" = menu ] || fail "MENU.BAK changed"
[ "$(ls -A "$work/windows")" = MENU.BAK ] || fail "left $(ls -A "$work/windows")"

case_name=view
# Redirected, the view is the same bytes on both, and changes nothing.
both MENU.ANS --view MENU.ANS
expect_status 0
both WELCOME.ANS --view welcome.ans NOTHERE.ANS
expect_status 1
# The view expands a pattern as a conversion does: the shell on Linux, the
# program on Windows; one that matches nothing is not found.
rm -rf "$work/linux" "$work/windows" && mkdir -p "$work/linux" "$work/windows"
for f in GOODBYE.ANS MENU.ANS WELCOME.ANS; do cp "$samples/$f" "$work/linux/"; cp "$samples/$f" "$work/windows/"; done
(cd "$work/linux" && "$linux" --view GOODBYE.ANS MENU.ANS WELCOME.ANS >../linux.out </dev/null 2>/dev/null)
(cd "$work/windows" && wine "$exe" --view '*.ANS' >../windows.out </dev/null 2>/dev/null; echo $? >../windows.status)
expect_status 0
cmp -s "$work/linux.out" "$work/windows.out" || fail "the view of *.ANS differs: $(diff <(cat -A "$work/linux.out") <(cat -A "$work/windows.out") | head -3)"
(cd "$work/windows" && wine "$exe" --view 'NOPE*.ANS' >../windows.out </dev/null 2>/dev/null; echo $? >../windows.status)
expect_status 1
grep -q "NOPE\*.ANS NOT FOUND!" "$work/windows.out" || fail "NOPE*.ANS: $(tr -d '\r' <"$work/windows.out")"
rm -rf "$work/windows" && mkdir -p "$work/windows"
(cd "$work/windows" && wine "$exe" --view NUL >"$work/windows.out" </dev/null 2>&1; echo $? >"$work/windows.status")
expect_status 1
grep -q "NUL: Device unavailable" "$work/windows.out" || fail "NUL: $(tr -d '\r' <"$work/windows.out")"

case_name=check
# The check reports the same lines on both, changes nothing, and puts what it
# cannot read on standard error.
both MENU.ANS --check MENU.ANS
expect_status 0
grep -q "^MENU.ANS: 1323 bytes; 1178 once converted" "$work/windows.out" || fail "no size line: $(cat "$work/windows.out")"
both MENU.ANS --check menu.ans NOTHERE.ANS
expect_status 1

# The new ways in and out, against the Linux program on the same files: a
# new file, a folder, a tree, a pipe, line ends mended, the date kept, and
# the command lines refused.
case_name=new_file
both MENU.ANS -n MENU.ANS MENU.NEW /G
expect_status 0
both MENU.ANS --crlf -n menu.ans OTHER.ANS /M
expect_status 0
both MENU.ANS -q -n MENU.ANS MENU.ANS
expect_status 1

case_name=bad_command_lines
for line in "-x" "-qq MENU.ANS" "-n MENU.ANS" "-n -t OUT MENU.ANS X" "- -" "-k -" "MENU.ANS -t"; do
  # shellcheck disable=SC2086  # each line is its words
  both MENU.ANS $line
  expect_status 2
done
both MENU.ANS -q MENU.ANS /N
expect_status 0
grep -qx 'kelvor: unknown switch /N is ignored (the switches are /A, /C, /G and /M)' "$work/windows.err" ||
  fail "no line for /N: $(cat "$work/windows.err")"

# A tree on both sides, in folders of their own; the Windows one has a
# hidden screen (the attribute, as attrib sets it) the walk leaves out.
tree() {  # folder
  mkdir -p "$1/ART/SUB/DEEP" "$1/ART/.dot" "$1/OUT"
  cp "$samples/MENU.ANS" "$1/ART/MENU.ANS"
  cp "$samples/WELCOME.ANS" "$1/ART/SUB/welcome.ans"
  cp "$samples/GOODBYE.ANS" "$1/ART/SUB/DEEP/Goodbye.Ans"
  cp "$samples/MENU.ANS" "$1/ART/.dot/dot.ans"
  echo notes >"$1/ART/notes.txt"
}
case_name=tree_into_a_folder
rm -rf "$work/linux" "$work/windows" && mkdir -p "$work/linux" "$work/windows"
tree "$work/linux" && tree "$work/windows"
cp "$samples/MENU.ANS" "$work/windows/ART/HIDDEN.ANS"
(cd "$work/windows" && wine cmd /c attrib +h 'ART\HIDDEN.ANS' >/dev/null 2>&1)
(cd "$work/linux" && "$linux" -q -r -t OUT ART /G >../linux.out </dev/null 2>../linux.err; echo $? >../linux.status)
(cd "$work/windows" && wine "$exe" -q -r -t OUT ART /G >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 0
# Linux leaves .dot out (a leading dot); Windows takes it, as dir does, and
# leaves the hidden one out.
for f in ART/MENU.ANS ART/SUB/welcome.ans ART/SUB/DEEP/Goodbye.Ans; do
  cmp -s "$work/linux/OUT/$f" "$work/windows/OUT/$f" || fail "OUT/$f differs"
done
[ -f "$work/windows/OUT/ART/.dot/dot.ans" ] || fail "no .dot/dot.ans on Windows"
[ ! -e "$work/linux/OUT/ART/.dot" ] || fail "a dot folder walked on Linux"
[ ! -e "$work/windows/OUT/ART/HIDDEN.ANS" ] || fail "a hidden screen taken on Windows"
grep -qxF 'ART\SUB\DEEP\Goodbye.Ans: converted' <(tr -d '\r' <"$work/windows.out") ||
  fail "names: $(tr -d '\r' <"$work/windows.out")"
cmp -s "$samples/MENU.ANS" "$work/windows/ART/MENU.ANS" || fail "the tree changed"
# In place, and with -t into a folder that is not there.
(cd "$work/windows" && wine "$exe" -q -t NOPE ART\\MENU.ANS >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 1
grep -qx 'kelvor: NOPE: Path not found (the folder of -t)' <(tr -d '\r' <"$work/windows.err") ||
  fail "no Path not found: $(cat "$work/windows.err")"
(cd "$work/windows" && wine "$exe" -q -r ART >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 0
[ -f "$work/windows/ART/SUB/DEEP/Goodbye.BAK" ] || fail "in place: no backup in the tree"

case_name=keep_date
rm -rf "$work/windows" && mkdir -p "$work/windows" && cp "$samples/MENU.ANS" "$work/windows/"
touch -d '2001-09-09 01:46:40 UTC' "$work/windows/MENU.ANS"
(cd "$work/windows" && wine "$exe" -q -k -n MENU.ANS KEPT.ANS >../windows.out </dev/null 2>../windows.err; echo $? >../windows.status)
expect_status 0
[ "$(stat -c %Y "$work/windows/KEPT.ANS")" = 1000000000 ] || fail "the date not kept: $(stat -c %Y "$work/windows/KEPT.ANS")"

case_name=pipe
rm -rf "$work/linux" "$work/windows" && mkdir -p "$work/linux" "$work/windows"
(cd "$work/linux" && "$linux" - /M <"$samples/WELCOME.ANS" >../linux.out 2>../linux.err; echo $? >../linux.status)
(cd "$work/windows" && wine "$exe" - /M <"$samples/WELCOME.ANS" >../windows.out 2>../windows.err; echo $? >../windows.status)
expect_status 0
cmp -s "$work/linux.out" "$work/windows.out" || fail "the display files differ"
[ -z "$(ls -A "$work/windows")" ] || fail "left $(ls -A "$work/windows")"
(cd "$work/windows" && wine "$exe" --check - <"$samples/MENU.ANS" >../windows.out 2>../windows.err; echo $? >../windows.status)
expect_status 0
grep -q '^-: 1323 bytes; 1178 once converted' <(tr -d '\r' <"$work/windows.out") || fail "--check -: $(cat "$work/windows.out")"

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
