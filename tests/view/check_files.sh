#!/usr/bin/env bash
# kelvor --check end to end: it reads and changes nothing (read-only screens
# in a read-only folder, no lock file), one line per finding and a last line
# per screen, the exit statuses 0, 1 and 2, and failures on standard error.
# Then screens of our own with one trait each (make_check_screens.sh), each
# warning judged by what --view draws of the screen, and a converted screen's
# size judged by what a re-run really leaves.
set -u
kelvor=$(realpath "$1")
samples=$(realpath "$2")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
snapshot() { (cd "$work/dir" && stat -c '%n %s %a %Y %Z' . ./* && cat ./*) | md5sum; }

mkdir -p "$work/dir"
cp "$samples"/*.ANS "$work/dir/"
printf 'I \003 U\r\n' >"$work/dir/HEART.ANS"
printf 'row one\nrow two\n' >"$work/dir/BARE.ANS"
chmod 0444 "$work"/dir/*
chmod 0555 "$work/dir"
before=$(snapshot)

# The samples: notes only (the SAUCE record and the erase pairs go), status 0.
(cd "$work/dir" && "$kelvor" --check GOODBYE.ANS MENU.ANS WELCOME.ANS) >"$work/samples.out" 2>"$work/samples.err"
[ $? = 0 ] || fail "samples: status not 0"
[ -s "$work/samples.err" ] && fail "samples: standard error: $(cat "$work/samples.err")"
grep -vE '^[A-Z]+\.ANS: (note: .*|[0-9]+ bytes; [0-9]+ once converted without switches)$' "$work/samples.out" &&
  fail "samples: a line of another form"
[ "$(grep -c 'once converted' "$work/samples.out")" = 3 ] || fail "samples: not one size line per screen"
grep -q '^MENU.ANS: note: the 129 bytes from the first Ctrl-Z on are dropped, the SAUCE record among them ("KELVOR sample: main menu" by KELVOR project)$' \
  "$work/samples.out" || fail "samples: the SAUCE record is not named"
# The sizes are what a conversion gives.
cp "$samples/MENU.ANS" "$work/MENU.ANS"
(cd "$work" && "$kelvor" MENU.ANS >/dev/null 2>&1) || fail "converting MENU.ANS"
grep -q "^MENU.ANS: $(stat -c %s "$samples/MENU.ANS") bytes; $(stat -c %s "$work/MENU.ANS") once converted" \
  "$work/samples.out" || fail "samples: the size after is not the conversion's"

expect() {  # status, text on standard output or error, arguments...
  local want=$1 words=$2; shift 2
  out=$(cd "$work/dir" && "$kelvor" --check "$@" 2>&1); status=$?
  [ "$status" = "$want" ] || fail "--check $*: status $status, expected $want"
  grep -qF -- "$words" <<<"$out" || fail "--check $*: '$out' does not say '$words'"
}
expect 1 "HEART.ANS: warning: byte 3 inside the picture (1 time)" HEART.ANS
expect 1 "BARE.ANS: warning: 2 lines end in a bare LF" MENU.ANS BARE.ANS
expect 1 "kelvor: NONE.ANS: not found" NONE.ANS MENU.ANS
expect 1 "kelvor: /dev/null: Device unavailable" /dev/null
expect 2 "kelvor --check"
expect 0 "menu.ans: 1323 bytes" menu.ans
[ "$(snapshot)" = "$before" ] || fail "the folder changed"
[ -z "$(ls -A "$work/dir" | grep -v '\.ANS$')" ] || fail "a file was left: $(ls -A "$work/dir")"

# Screens with one trait each, judged by what --view draws of them: the
# caller's terminal's picture, row by row, as plain text.
bash "$(dirname "$0")/make_check_screens.sh" "$work/screens" || fail "making the test screens"
cd "$work/screens" || exit 1
picture() { "$kelvor" --view "$1" | sed $'s/\033\\[[0-9;]*m//g; s/\r$//; s/ *$//' | grep -v '^-- '; }
check() { "$kelvor" --check "$1" >"$work/check.out"; }
says() { grep -qF -- "$1" "$work/check.out"; }

# Rows run together draw as the art means them: no width warning.
cmp -s <(picture JOINED.ANS) JOINED.rows || fail "JOINED.ANS: the caller's picture is not the art's rows"
check JOINED.ANS || fail "JOINED.ANS: status $?: $(cat "$work/check.out")"
says "columns wide" && fail "JOINED.ANS: a width warning: $(cat "$work/check.out")"
# Art drawn wider breaks the art's rows on the caller's screen: warned of.
cmp -s <(picture WIDE.ANS) WIDE.rows && fail "WIDE.ANS: the caller's picture keeps the art's rows"
check WIDE.ANS && fail "WIDE.ANS: status 0"
says "WIDE.ANS: warning: lines up to 132 columns wide" || fail "WIDE.ANS: no width warning: $(cat "$work/check.out")"
# Bare LF: no line is wider than 60 counted from its LF; the mend is named.
[ "$(sed $'s/\033\\[[0-9;]*m//g' BARELF.ANS | awk '{ if (length > n) n = length } END { print n }')" -le 60 ] ||
  fail "BARELF.ANS: a line over 60 columns"
check BARELF.ANS
says "columns wide" && fail "BARELF.ANS: a width warning: $(cat "$work/check.out")"
says "BARELF.ANS: warning: 14 lines end in a bare LF" || fail "BARELF.ANS: no bare-LF warning"
says "convert with --crlf to mend them" || fail "BARELF.ANS: the mend is not named"
# The board's clear: the picture begins with the menu, the title's 10 rows lost.
[ "$(picture CLEARED.ANS | head -1)" = "  Message areas" ] || fail "CLEARED.ANS: the picture does not begin after the clear"
[ "$(head -c "$(grep -bo $'\014' CLEARED.ANS | cut -d: -f1)" CLEARED.ANS | grep -c $'\r$')" = 10 ] ||
  fail "CLEARED.ANS: not 10 rows before the clear"
check CLEARED.ANS && fail "CLEARED.ANS: status 0"
says "byte 12 inside the picture (1 time): the board's clear, so callers lose the 10 rows drawn before it" ||
  fail "CLEARED.ANS: $(cat "$work/check.out")"
# A record's first bytes with no Ctrl-Z before them are drawn as text.
picture CUTSAUCE.ANS | tail -1 | grep -q '^SAUCE00Harbour' || fail "CUTSAUCE.ANS: the record is not drawn"
check CUTSAUCE.ANS && fail "CUTSAUCE.ANS: status 0"
says "CUTSAUCE.ANS: warning: a SAUCE record cut short (41 bytes) with no Ctrl-Z before it" ||
  fail "CUTSAUCE.ANS: $(cat "$work/check.out")"
# Bytes 16 and 19 drawn as glyphs, which a board may take for its pause.
[ "$(picture POINTERS.ANS | grep -c '►')" = 4 ] || fail "POINTERS.ANS: not four pointers drawn"
check POINTERS.ANS && fail "POINTERS.ANS: status 0"
says "byte 16 inside the picture (4 times)" || fail "POINTERS.ANS: $(cat "$work/check.out")"
says "byte 19 inside the picture (1 time)" || fail "POINTERS.ANS: $(cat "$work/check.out")"
# Wrap asked for where it is on: obeyed, nothing to say.
"$kelvor" --view WRAPON.ANS | grep -q "would not obey" && fail "WRAPON.ANS: the view counts a sequence not obeyed"
check WRAPON.ANS || fail "WRAPON.ANS: status $?: $(cat "$work/check.out")"

# A converted screen: --check foretells the re-run, which converts the backup
# again; the size it gives is the size the re-run leaves, run after run.
"$kelvor" -q TWOLINES.ANS >/dev/null || fail "converting TWOLINES.ANS"
first=$(stat -c %s TWOLINES.ANS)
listing=$(ls -l --time-style=+%s.%N)
check TWOLINES.ANS || fail "TWOLINES.ANS: status $?: $(cat "$work/check.out")"
[ "$(ls -l --time-style=+%s.%N)" = "$listing" ] || fail "TWOLINES.ANS: the check changed the folder"
says "TWOLINES.ANS: note: a display file of TWOLINES.BAK's screen: a conversion converts TWOLINES.BAK again" ||
  fail "TWOLINES.ANS: the backup's conversion is not foretold: $(cat "$work/check.out")"
says "TWOLINES.ANS: $first bytes; $first once converted without switches" ||
  fail "TWOLINES.ANS: not the size a re-run leaves ($first): $(cat "$work/check.out")"
"$kelvor" -q TWOLINES.ANS >/dev/null || fail "converting TWOLINES.ANS again"
[ "$(stat -c %s TWOLINES.ANS)" = "$first" ] || fail "TWOLINES.ANS: the re-run gave $(stat -c %s TWOLINES.ANS) bytes"
cd / || exit 1

echo "$failures failed"
[ "$failures" = 0 ]
