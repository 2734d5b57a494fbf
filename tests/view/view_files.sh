#!/usr/bin/env bash
# kelvor --view with output redirected: every sample views the same as the
# display file made from it (but for our own dim lines: the screen's line and
# the pause line), nothing in the folder changes, and missing names, folders
# and devices end with status 1.
set -u
kelvor=$(realpath "$1")
samples=$(realpath "$2")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# The folder as it stands: names, sizes, modes, times and contents.
snapshot() { (cd "$work/dir" && stat -c '%n %s %a %Y %Z' . ./* && cat ./*) | md5sum; }

mkdir -p "$work/dir" "$work/converted"
cp "$samples"/*.ANS "$work/dir/"
cp "$samples"/*.ANS "$work/converted/"
for switches in "/A /G /M" "/C /M"; do
  for screen in "$work"/dir/*.ANS; do
    name=$(basename "$screen")
    cp "$screen" "$work/converted/$name"
    (cd "$work/converted" && "$kelvor" "$name" $switches >/dev/null) || fail "converting $name $switches"
    "$kelvor" --view "$screen" >"$work/screen.out" || fail "viewing $name"
    "$kelvor" --view "$work/converted/$name" >"$work/display.out" || fail "viewing the display file of $name"
    # The display file's view ends with the pause line (dim, then the reset).
    pause_line=$(tail -c +1 "$work/display.out" | grep -c "board waits for a key")
    [ "$pause_line" = 1 ] || fail "$name $switches: no pause line"
    grep -av $'\033\\[0;90;40m' "$work/display.out" >"$work/display.rest"
    grep -av $'\033\\[0;90;40m' "$work/screen.out" >"$work/screen.rest"
    cmp -s "$work/screen.rest" "$work/display.rest" || fail "$name $switches: the display file views otherwise"
  done
done

chmod 0444 "$work"/dir/*.ANS
chmod 0555 "$work/dir"
before=$(snapshot)
"$kelvor" --view "$work/dir/MENU.ANS" "$work/dir/welcome.ans" >"$work/two.out" || fail "two read-only screens: status $?"
[ "$(grep -ac $'\033\\[0;90;40m-- .*: "KELVOR sample' "$work/two.out")" = 2 ] || fail "not one screen's line per screen"
head -1 "$work/two.out" | grep -qF -- "-- $work/dir/MENU.ANS: \"KELVOR sample: main menu\"" || fail "the first line is not the screen's"
[ "$(snapshot)" = "$before" ] || fail "the folder changed"
[ -z "$(ls -A "$work/dir" | grep -v '\.ANS$')" ] || fail "a file was left: $(ls -A "$work/dir")"

cmp -s <("$kelvor" --VIEW "$work/dir/MENU.ANS") <("$kelvor" --view "$work/dir/MENU.ANS") || fail "--VIEW differs"
# The welcome screen's prompt blinks; with --ice it is on a bright background
# instead, and --no-pager changes nothing redirected.
grep -aq $'\033\\[0;97;40;5mP' <("$kelvor" --view "$work/dir/WELCOME.ANS") || fail "the prompt does not blink"
"$kelvor" --view --ice "$work/dir/WELCOME.ANS" >"$work/ice.out" || fail "--ice: status $?"
grep -aq $'\033\\[0;97;100mP' "$work/ice.out" || fail "--ice: no bright background"
grep -aq ';5m' "$work/ice.out" && fail "--ice: something still blinks"
cmp -s <("$kelvor" --view --no-pager "$work/dir/MENU.ANS") <("$kelvor" --view "$work/dir/MENU.ANS") || fail "--no-pager differs"

expect_status() {  # status, words in the output, arguments...
  local want=$1 words=$2; shift 2
  out=$("$kelvor" --view "$@" 2>&1); status=$?
  [ "$status" = "$want" ] || fail "--view $*: status $status, expected $want"
  grep -qF -- "$words" <<<"$out" || fail "--view $*: '$out' does not say '$words'"
}
expect_status 1 "NOT FOUND!" "$work/dir/NONE.ANS"
expect_status 1 "Path/File access error" "$work/dir"
expect_status 1 "Device unavailable" /dev/null
expect_status 1 "NOT FOUND!" "$work/dir/NONE.ANS" "$work/dir/MENU.ANS"
expect_status 2 "kelvor --view"
[ "$(snapshot)" = "$before" ] || fail "the folder changed"

# A hostile screen is cut within its limits, quickly, with a last line that says so.
head -c 300000 /dev/zero | tr '\0' '\n' | sed 's/^/x\r/' >"$work/tall.ans" 2>/dev/null
start=$(date +%s%N)
timeout 20 "$kelvor" --view "$work/tall.ans" >"$work/tall.out" || fail "tall screen: status $?"
[ "$(grep -c $'\r$' "$work/tall.out")" = 10002 ] || fail "tall screen: not its line, 10,000 rows and the cut line"
tail -c 200 "$work/tall.out" | grep -q "the picture was cut here" || fail "tall screen: no cut line"
echo "tall screen viewed in $(( ($(date +%s%N) - start) / 1000000 )) ms"

echo "$failures failed"
[ "$failures" = 0 ]
