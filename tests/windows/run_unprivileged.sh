#!/usr/bin/env bash
# Runs a command as a user who cannot write through the read-only attribute
# (wine keeps it as the file's write bits, which root ignores). As root: user
# 65534, in a folder it owns with a wine prefix of its own; every argument
# that names a file or folder is copied there first, so that user can reach
# it. As anyone else: that user, as they are.
set -u
export WINEDEBUG=-all

if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
command -v setpriv >/dev/null || { echo "setpriv is missing (Debian package util-linux)"; exit 1; }

work=$(mktemp -d /tmp/kelvor-wine-XXXXXX)
as_user() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$PATH" HOME="$work" TMPDIR="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all "$@"
}
cleanup() {
  as_user wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
command=()
for word in "$@"; do
  if [ -e "$word" ]; then
    cp -r "$word" "$work/"
    word="$work/$(basename "$word")"
  fi
  command+=("$word")
done
chown -R 65534:65534 "$work"
# The first start makes the prefix; a persistent server keeps later starts
# short and holds no pipe of ours open.
as_user wineserver -p60 </dev/null >/dev/null 2>&1
as_user wine cmd /c exit >/dev/null 2>&1 </dev/null
cd "$work"
as_user "${command[@]}"
