#!/usr/bin/env bash
# kelvor --check end to end: it reads and changes nothing (read-only screens
# in a read-only folder, no lock file), one line per finding and a last line
# per screen, the exit statuses 0, 1 and 2, and failures on standard error.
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

echo "$failures failed"
[ "$failures" = 0 ]
