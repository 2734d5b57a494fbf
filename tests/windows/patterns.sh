#!/usr/bin/env bash
# Patterns as the Windows command prompt's dir and del match them, under
# wine: which files of a folder a pattern converts (hidden and system files
# left out, a short 8.3 name never taken for the long one, "?" as none
# before a dot or at the end), the same patterns in the \\?\ form and on a
# drive's current folder, a drive that is not there, a hidden screen named
# in full, and a run whose own output a pattern matches.
set -u
exe=$(realpath "$1")
wine cmd /c exit >/dev/null 2>&1 </dev/null
failures=0 case_name=""
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each file holds its own name; converted with /C it begins with byte 2.
names=(desktop.ini Thumbs.db SECRET.ANS SYSTEM.ANS MENU.ANS MENU.ANSI WELCOME.ANS WELCOME WELCOME.TXT README
  NOTES.TXT)
attributes() { (cd "$work/art" && wine cmd /c attrib "$1" </dev/null 2>/dev/null | tr -d '\r' | sed 's/[A-Z]:\\.*//'); }
fresh() {
  rm -rf "$work/art"
  mkdir "$work/art"
  for name in "${names[@]}"; do printf '%s' "$name" >"$work/art/$name"; done
  # As Explorer and the system keep them.
  # (wine's attrib takes one attribute a call.)
  # Under load an attribute now and then does not take: set again, up to
  # three times, whatever the control below finds missing.
  local try
  for try in 1 2 3; do
    (cd "$work/art" && wine cmd /c 'attrib +h desktop.ini & attrib +s desktop.ini & attrib +h Thumbs.db & attrib +s Thumbs.db & attrib +h SECRET.ANS & attrib +s SYSTEM.ANS' \
      </dev/null >/dev/null 2>&1)
    [[ $(attributes desktop.ini) == *S*H* && $(attributes Thumbs.db) == *S*H* && $(attributes SECRET.ANS) == *H* &&
      $(attributes SYSTEM.ANS) == *S* ]] && return 0
  done
}
converted() { [ "$(head -c 1 "$work/art/$1" | od -An -tx1 | tr -d ' ')" = 02 ]; }
run() { (cd "$work/art" && wine "$exe" "$@" /C </dev/null >"$work/out" 2>"$work/err"); status=$?; }
# The names a run took up, in the order of the list above: converted, or
# refused with their own line on standard error (names that share a backup
# name, such as MENU.ANS and MENU.ANSI, are refused after the first).
taken() {
  local list=""
  for name in "${names[@]}"; do
    if converted "$name" || grep -qi "^kelvor: $name:" "$work/err" 2>/dev/null; then list+="$name "; fi
  done
  echo "${list% }"
}

# Control: the attributes took, so the cases below test the program.
fresh
for name in desktop.ini Thumbs.db; do
  [[ $(attributes $name) == *S*H* ]] || { echo "wine kept no attributes here ($name: $(attributes $name)): the cases would test nothing"; exit 1; }
done

while IFS='|' read -r pattern expected converted_count; do
  case_name="pattern $pattern"
  fresh
  run "$pattern"
  [ "$(taken)" = "$expected" ] || fail "took '$(taken)', not '$expected'"
  grep -q "^$converted_count screens\? converted" <(tr -d '\r' <"$work/out") ||
    fail "count line: $(tr -d '\r' <"$work/out" | grep converted)"
done <<'CASES'
*|MENU.ANS MENU.ANSI WELCOME.ANS WELCOME WELCOME.TXT README NOTES.TXT|4
*.*|MENU.ANS MENU.ANSI WELCOME.ANS WELCOME WELCOME.TXT README NOTES.TXT|4
*.ANS|MENU.ANS WELCOME.ANS|2
*.ans|MENU.ANS WELCOME.ANS|2
*.|WELCOME README|2
WELCOME.*|WELCOME.ANS WELCOME WELCOME.TXT|1
welcome.*|WELCOME.ANS WELCOME WELCOME.TXT|1
MENU.AN?|MENU.ANS|1
MEN?.*|MENU.ANS MENU.ANSI|1
MENU?.ANS|MENU.ANS|1
MENU.ANS?|MENU.ANS MENU.ANSI|1
README??|README|1
WELCOME.???|WELCOME.ANS WELCOME WELCOME.TXT|1
CASES

# The same patterns in the folder's \\?\ form (the refused names' lines
# would carry that form: these rows have none).
folder=$(winepath -w "$work/art")
while IFS='|' read -r pattern expected converted_count; do
  case_name="pattern \\\\?\\...\\$pattern"
  fresh
  run "\\\\?\\$folder\\$pattern"
  [ "$(taken)" = "$expected" ] || fail "took '$(taken)', not '$expected': $(tr -d '\r' <"$work/err")"
  grep -q "^$converted_count screens\? converted" <(tr -d '\r' <"$work/out") ||
    fail "count line: $(tr -d '\r' <"$work/out" | grep converted)"
done <<'CASES'
*.ANS|MENU.ANS WELCOME.ANS|2
MENU?.ANS|MENU.ANS|1
*.|WELCOME README|2
CASES

# A pattern on the current folder of a drive ("Z:*.ANS"; wine's Z: is the
# Linux root, so the current folder is on it) takes what the plain one does.
case_name="pattern on a drive's current folder"
fresh
run 'Z:*.ANS'
[ "$(taken)" = "MENU.ANS WELCOME.ANS" ] || fail "took '$(taken)': $(tr -d '\r' <"$work/out" | tail -3)"

# A drive that is not there is a path not found, typed or in a pattern.
# Control: the letter is no drive of this wine prefix.
missing=""
for letter in q r s t u v w x y; do
  [ -e "${WINEPREFIX:-$HOME/.wine}/dosdevices/$letter:" ] || { missing=${letter^^}; break; }
done
[ -n "$missing" ] || { echo "every drive letter from Q to Y is taken here"; exit 1; }
for typed in "$missing:\\MENU.ANS" "$missing:MENU.ANS" "$missing:\\MENU*.ANS" "$missing:*.ANS" "\\\\?\\$missing:\\MENU.ANS" \
  "\\\\?\\$missing:\\*.ANS"; do
  case_name="no drive: $typed"
  fresh
  run "$typed"
  [ "$status" = 1 ] || fail "exit status $status"
  grep -qxF "kelvor: $typed: Path not found (at the check of the target)" <(tr -d '\r' <"$work/err") ||
    fail "standard error: $(tr -d '\r' <"$work/err")"
done

case_name="hidden and system screens named in full"
fresh
run SECRET.ANS SYSTEM.ANS
[ "$status" = 0 ] || fail "exit status $status: $(tr -d '\r' <"$work/out" | tail -3)"
[ "$(taken)" = "SECRET.ANS SYSTEM.ANS" ] || fail "converted '$(taken)'"
[[ $(attributes SECRET.ANS) == *H* ]] || fail "SECRET.ANS lost its hidden attribute: $(attributes SECRET.ANS)"

case_name="a short name is not the long one"
# MENU.ANSI has the short name MENU~1.ANS where the system makes short
# names; whether or not it does here, *.ANS never takes it.
fresh
rm "$work/art/MENU.ANS" "$work/art/WELCOME.ANS"
run '*.ANS'
[ "$status" = 1 ] || fail "exit status $status"
grep -q 'NOT FOUND' "$work/out" || fail "no NOT FOUND: $(tr -d '\r' <"$work/out" | tail -3)"
converted MENU.ANSI && fail "MENU.ANSI converted"

# The shell (bash here, cmd.exe below) makes the output files before the
# run lists the folder: they are never screens.
for shell in bash cmd; do
  case_name="the run's own output ($shell)"
  fresh
  rm -f "$work/art/LOG.TXT" "$work/art/ERR.TXT"
  if [ "$shell" = bash ]; then
    (cd "$work/art" && wine "$exe" '*.TXT' /C </dev/null >LOG.TXT 2>ERR.TXT)
  else
    (cd "$work/art" && wine cmd /c "$(winepath -w "$exe") *.TXT /C > LOG.TXT 2> ERR.TXT" </dev/null >/dev/null 2>&1)
  fi
  log=$(tr -d '\r' <"$work/art/LOG.TXT")
  grep -q "LOG.TXT SKIPPED: the run's own output" <<<"$log" || fail "no skip line for LOG.TXT: $(tail -5 <<<"$log")"
  grep -q "ERR.TXT SKIPPED: the run's own output" <<<"$log" || fail "no skip line for ERR.TXT: $(tail -5 <<<"$log")"
  grep -q "2 screens converted, 2 skipped" <<<"$log" || fail "count: $(grep converted <<<"$log")"
  converted WELCOME.TXT && converted NOTES.TXT || fail "the screens were not converted"
  [ -e "$work/art/ERR.TXT" ] || fail "ERR.TXT is gone"
  [ -e "$work/art/LOG.BAK" ] || [ -e "$work/art/ERR.BAK" ] && fail "a backup of the output: $(ls "$work/art")"
  [ "$(head -c 1 "$work/art/LOG.TXT")" = $'\x02' ] && fail "LOG.TXT was converted"
done

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
