#!/usr/bin/env bash
# Files other programs hold open, and the lock's stand-ins, under wine: a
# helper process holds a file with the sharing given while kelvor.exe runs.
set -u
exe=$(realpath "$1")
holder=$(realpath "$2")
wine cmd /c exit >/dev/null 2>&1 </dev/null
failures=0 case_name=""
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }
holder_pid=""
work=""
cleanup() { [ -n "$holder_pid" ] && kill -9 "$holder_pid" 2>/dev/null; [ -n "$work" ] && rm -rf "$work"; }
trap cleanup EXIT

fresh() {
  cleanup
  holder_pid=""
  work=$(mktemp -d)
  printf 'screen' >"$work/MENU.ANS"
  printf 'older' >"$work/MENU.BAK"
}
hold() {  # file, sharing
  mkfifo "$work/keep"
  (cd "$work" && exec wine "$holder" "$1" "$2" <"$work/keep" >"$work/held.out" 2>&1) &
  holder_pid=$!
  exec 3>"$work/keep"
  for _ in $(seq 1 100); do grep -q held "$work/held.out" 2>/dev/null && break; sleep 0.1; done
  grep -q held "$work/held.out" || fail "the holder did not open $1: $(cat "$work/held.out")"
}
let_go() { kill -9 "$holder_pid"; wait "$holder_pid" 2>/dev/null; holder_pid=""; exec 3>&-; rm -f "$work/keep" "$work/held.out"; }
run() { (cd "$work" && wine "$exe" MENU.ANS </dev/null >"$work/../run-$$.out" 2>&1); status=$?; out=$(tr -d '\r' <"$work/../run-$$.out"); rm -f "$work/../run-$$.out"; }
leftovers() { (cd "$work" && ls -A | grep -v '^MENU\.' ); }

case_name=backup_held_without_delete_sharing
fresh; hold MENU.BAK rw; run; let_go
[ "$status" = 1 ] || fail "exit status $status"
grep -q "Permission denied" <<<"$out" || fail "no Permission denied: $(tail -3 <<<"$out")"
[ "$(cat "$work/MENU.ANS")" = screen ] || fail "the screen changed"
[ "$(cat "$work/MENU.BAK")" = older ] || fail "the old backup changed"

case_name=backup_held_with_delete_sharing
# Deleted while another program has it open: the name is free at once (the
# file is moved aside first where the delete would only be pending).
fresh; hold MENU.BAK rwd; run
[ "$status" = 0 ] || fail "exit status $status: $(tail -3 <<<"$out")"
[ "$(cat "$work/MENU.BAK")" = screen ] || fail "no backup of the screen"
let_go
sleep 0.3
[ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"

case_name=screen_held
# The new screen takes the name in one rename at the end, which another
# program holding the screen refuses (ordinary sharing; with delete sharing
# too where the volume has no POSIX semantics, as under wine): found before
# any change, the older backup kept.
for sharing in rw rwd; do
  fresh; hold MENU.ANS $sharing; run; let_go
  [ "$status" = 1 ] || fail "$sharing: exit status $status"
  grep -q "^Permission denied in module KELVOR at backup rotation" <<<"$out" ||
    fail "$sharing: no Permission denied: $(tail -3 <<<"$out")"
  grep -q "^Another program has the screen open: nothing was changed" <<<"$out" ||
    fail "$sharing: no word of the other program: $(tail -3 <<<"$out")"
  grep -qF "kelvor: MENU.ANS: Permission denied (at backup rotation); another program has MENU.ANS open, so it cannot be replaced; nothing was changed: run again once that program lets go" <<<"$out" ||
    fail "$sharing: standard-error line: $(grep '^kelvor:' <<<"$out")"
  [ "$(cat "$work/MENU.ANS")" = screen ] || fail "$sharing: the screen changed"
  [ "$(cat "$work/MENU.BAK")" = older ] || fail "$sharing: the old backup changed"
  [ -z "$(leftovers)" ] || fail "$sharing: left behind: $(leftovers)"
done

case_name=a_running_program
# A program running from the file: no handle holds it, yet nothing may
# replace it. Said so before any change, with no NAME.BAK made, whether
# the program is another one or kelvor.exe itself.
for screen in RUNNING.EXE kelvor.exe; do
  fresh; rm "$work/MENU.BAK"
  cp "$holder" "$work/RUNNING.EXE"
  cp "$exe" "$work/kelvor.exe"
  if [ "$screen" = RUNNING.EXE ]; then
    mkfifo "$work/keep"
    (cd "$work" && exec wine RUNNING.EXE MENU.ANS rw <"$work/keep" >"$work/held.out" 2>&1) &
    holder_pid=$!
    exec 3>"$work/keep"
    for _ in $(seq 1 100); do grep -q held "$work/held.out" 2>/dev/null && break; sleep 0.1; done
    grep -q held "$work/held.out" || fail "$screen: the program did not start: $(cat "$work/held.out")"
    (cd "$work" && wine "$exe" RUNNING.EXE </dev/null >"$work/../run-$$.out" 2>&1)
  else
    (cd "$work" && wine ./kelvor.exe kelvor.exe </dev/null >"$work/../run-$$.out" 2>&1)
  fi
  status=$?; out=$(tr -d '\r' <"$work/../run-$$.out"); rm -f "$work/../run-$$.out"
  [ -n "$holder_pid" ] && let_go
  name=${screen%.*}
  [ "$status" = 1 ] || fail "$screen: exit status $status"
  grep -q "^The screen is in use as a running program: nothing was changed" <<<"$out" ||
    fail "$screen: no word of the running program: $(tail -3 <<<"$out")"
  grep -qF "kelvor: $screen: Permission denied (at backup rotation); $screen is in use as a running program, so it cannot be replaced; nothing was changed: run again once that program has ended" <<<"$out" ||
    fail "$screen: standard-error line: $(grep '^kelvor:' <<<"$out")"
  [ -e "$work/$name.BAK" ] && fail "$screen: a stray $name.BAK"
  cmp -s "$work/RUNNING.EXE" "$holder" || fail "$screen: RUNNING.EXE changed"
  cmp -s "$work/kelvor.exe" "$exe" || fail "$screen: kelvor.exe changed"
  left=$(cd "$work" && ls -A | grep -v -e '^MENU\.ANS$' -e '^RUNNING\.EXE$' -e '^kelvor\.exe$')
  [ -z "$left" ] || fail "$screen: left behind: $left"
done

case_name=screen_opened_during_the_run
# A board node opens the screen while the run converts it, without delete
# sharing: the new screen cannot take the name at the end. Said as that,
# with the original under NAME. The holder opens the screen once the run's
# temporary file appears; a large screen gives it the time, and a trial it
# came too late for is tried again.
screen=$(mktemp)
python3 -c "
import sys
sys.stdout.buffer.write((b'\x1b[1;31m' + b'x' * 60 + b' \x1b[D\r\n') * 60000)" >"$screen"
conclusive=0
for trial in 1 2 3 4 5 6 7 8; do
  fresh; cp "$screen" "$work/MENU.ANS"
  mkfifo "$work/keep"
  (cd "$work" && exec wine "$holder" MENU.ANS rw during-run <"$work/keep" >"$work/held.out" 2>&1) &
  holder_pid=$!
  exec 3>"$work/keep"
  for _ in $(seq 1 100); do grep -q waiting "$work/held.out" 2>/dev/null && break; sleep 0.1; done
  run
  held=$(cat "$work/held.out")
  let_go
  [ "$status" = 0 ] && continue  # the holder came after the switch-in
  conclusive=1
  grep -q held <<<"$held" || fail "exit status $status without the holder: $(tail -3 <<<"$out")"
  grep -q "^Permission denied in module KELVOR at closing the files" <<<"$out" || fail "report: $(grep module <<<"$out")"
  grep -q "^Another program has the screen open" <<<"$out" || fail "no word of the other program: $(tail -4 <<<"$out")"
  grep -q "^kelvor: MENU.ANS: Permission denied (at closing the files); another program has MENU.ANS open, so the new screen could not take its name; MENU.ANS still holds the original" <<<"$out" ||
    fail "standard-error line: $(grep '^kelvor:' <<<"$out")"
  cmp -s "$screen" "$work/MENU.ANS" || fail "MENU.ANS is not the original"
  { [ "$(cat "$work/MENU.BAK")" = older ] || cmp -s "$screen" "$work/MENU.BAK"; } || fail "MENU.BAK holds neither backup"
  sleep 0.3
  [ -z "$(leftovers)" ] || fail "left behind: $(leftovers)"
  break
done
rm -f "$screen"
[ "$conclusive" = 1 ] || fail "the holder never opened the screen before the run's end in 8 trials"

case_name=a_folder_as_the_lock
# Something other than a lock file at the lock's name: no run goes on
# without the lock.
fresh; mkdir "$work/kelvor.lock"; run
[ "$status" = 1 ] || fail "exit status $status"
grep -q "Permission denied" <<<"$out" || fail "no Permission denied: $(tail -3 <<<"$out")"
[ "$(cat "$work/MENU.ANS")" = screen ] || fail "the screen changed"
[ "$(cat "$work/MENU.BAK")" = older ] || fail "the old backup changed"
[ -d "$work/kelvor.lock" ] || fail "the folder is gone"

cleanup; work=""
if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
