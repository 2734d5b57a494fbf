#!/usr/bin/env bash
# For every file system call a run makes, and for each time it makes it:
# fail that call with an errno (or kill the process there), then check that
# the screen's name still holds the original (or, killed after the switch,
# the new display file), that exit status 0 comes only with a complete,
# correct file, and that a plain retry then converts normally.
set -u
kelvor=$1
command -v strace >/dev/null || { echo "strace is missing (Debian package strace)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A screen of a little over two blocks, so reads and writes repeat.
screen="$work/screen"
{
  for i in $(seq 1 120); do printf '\033[1;3%dmLine %03d of the sample  \033[D screen\r\n' $((i % 8)) "$i"; done
  printf '\032SAUCE00 trailing record'
} >"$screen"
expected="$work/expected"
printf '\033[0m\014\002\007' >"$expected"
head -c "$(($(grep -abo $'\032' "$screen" | head -1 | cut -d: -f1)))" "$screen" |
  sed 's/  \x1b\[D/ /g' | head -c -2 >>"$expected"
printf '\r\n\023\020' >>"$expected"

fresh() {
  rm -rf "$work/run" && mkdir "$work/run" && cp "$screen" "$work/run/SCREEN.ANS"
}

# The calls of a clean run, and how often each is made.
fresh
( cd "$work/run" && strace -qq -o "$work/clean.log" \
    -e trace=openat,open,read,write,lseek,ftruncate,close,renameat2,rename,link,linkat,unlink,unlinkat,newfstatat,fstat,statx,getdents64,fchmod,fchown,flistxattr,fgetxattr,fsetxattr,flock \
    "$kelvor" SCREEN.ANS /G /M </dev/null >/dev/null )
if ! cmp -s "$work/run/SCREEN.ANS" "$expected" || ! cmp -s "$work/run/SCREEN.BAK" "$screen"; then
  echo "FAIL: the clean run did not produce the expected files"; exit 1
fi
mapfile -t calls < <(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$work/clean.log" | sort | uniq -c | awk '{print $2 ":" $1}')

runs=0 failures=0
check() {  # $1 description, $2 exit status
  local status=$2 ok=1 switched=0
  runs=$((runs + 1))
  if cmp -s "$work/run/SCREEN.ANS" "$expected" && cmp -s "$work/run/SCREEN.BAK" "$screen"; then
    switched=1
  elif ! cmp -s "$work/run/SCREEN.ANS" "$screen"; then
    echo "FAIL $1: the name holds neither the original nor the new screen"; ok=0
  fi
  if [ "$status" = 0 ] && [ $switched = 0 ]; then
    echo "FAIL $1: exit 0 without a complete display file"; ok=0
  fi
  case "$status" in 0|1|127|137) ;; *) echo "FAIL $1: exit status $status"; ok=0 ;; esac
  # A plain retry converts; after the switch it is a second complete run.
  ( cd "$work/run" && "$kelvor" SCREEN.ANS /G /M </dev/null >/dev/null 2>&1 )
  local again=$?
  if [ $again != 0 ] || ! cmp -s "$work/run/SCREEN.ANS" "$expected"; then
    echo "FAIL $1: the retry did not convert (exit $again)"; ok=0
  elif [ $switched = 0 ] && ! cmp -s "$work/run/SCREEN.BAK" "$screen"; then
    echo "FAIL $1: the retry lost the original"; ok=0
  fi
  if ls -A "$work/run" | grep -q '^\.kelvor-'; then
    echo "FAIL $1: a temporary file is left after the retry"; ok=0
  fi
  [ $ok = 1 ] || failures=$((failures + 1))
}

for entry in "${calls[@]}"; do
  call=${entry%%:*} count=${entry##*:}
  for n in $(seq 1 "$count"); do
    for fault in error=EIO error=ENOSPC error=EACCES error=EROFS signal=SIGKILL; do
      fresh
      ( cd "$work/run" && exec strace -qq -o /dev/null -e trace="$call" -e inject="$call:$fault:when=$n" \
          "$kelvor" SCREEN.ANS /G /M </dev/null >"$work/out" 2>&1 )
      check "$call #$n $fault" $?
    done
  done
done

echo "$runs runs over ${#calls[@]} calls"
echo "$((runs - failures)) passed, $failures failed"
[ $failures = 0 ]
