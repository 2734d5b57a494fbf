#!/usr/bin/env bash
# The read-only attribute in a whole run of kelvor.exe, against the Linux
# program on a file without write permission: a read-only target and a
# read-only old backup end as they do on Linux. Run as a user the attribute
# stops (run_unprivileged.sh).
set -u
exe=$1
linux=$2
samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

compare() {  # the read-only file, arguments
  local file=$1
  shift
  chmod 444 "$work/linux/$file"
  (cd "$work/windows" && wine cmd /c attrib +r "$file" </dev/null >/dev/null 2>&1)
  (cd "$work/linux" && "$linux" "$@" >../linux.out </dev/null 2>&1; echo $? >../linux.status)
  (cd "$work/windows" && wine "$exe" "$@" >../windows.out </dev/null 2>&1; echo $? >../windows.status)
  cmp -s "$work/linux.out" "$work/windows.out" || fail "transcripts differ: $(diff "$work/linux.out" "$work/windows.out" | tr -d '\r' | head -4)"
  [ "$(cat "$work/linux.status")" = "$(cat "$work/windows.status")" ] ||
    fail "exit status $(cat "$work/windows.status"), on Linux $(cat "$work/linux.status")"
  for f in $(cd "$work/linux" && ls); do
    cmp -s "$work/linux/$f" "$work/windows/$f" || fail "$f differs"
    local lw ww
    lw=$([ -w "$work/linux/$f" ] && echo writable || echo read-only)
    ww=$([ -w "$work/windows/$f" ] && echo writable || echo read-only)
    [ "$lw" = "$ww" ] || fail "$f is $ww, on Linux $lw"
  done
}
setup() {  # name in samples, name here...
  rm -rf "$work/linux" "$work/windows"
  mkdir -p "$work/linux" "$work/windows"
  while [ $# -gt 0 ]; do
    cp "$samples/$1" "$work/linux/$2"
    cp "$samples/$1" "$work/windows/$2"
    shift 2
  done
}

case_name=read_only_target
setup MENU.ANS MENU.ANS
compare MENU.ANS MENU.ANS /G

case_name=read_only_backup
setup MENU.ANS MENU.ANS WELCOME.ANS MENU.BAK
compare MENU.BAK MENU.ANS
[ "$(cat "$work/windows.status")" = 1 ] || fail "exit status $(cat "$work/windows.status"), expected 1"

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
