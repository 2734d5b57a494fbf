#!/usr/bin/env bash
# The Debian package as make package makes it, made again in a scratch
# folder: its description names what the program does (one screen or many,
# --view, --check), it carries the program, its manual, its copyright with
# a notice and the override that says the static program is meant so, and
# lintian finds nothing but what only an e-mail address could mend (the
# project has none to give).
set -u
build=$(realpath "$1")
for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages cmake, dpkg, lintian)"; exit 1; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(find "$work" -maxdepth 1 -name 'kelvor_*.deb' | head -1)
[ -n "$deb" ] || { echo "FAIL: no package made"; exit 1; }

description=$(dpkg-deb -f "$deb" Description)
for word in '*.ANS' --view --check; do
  grep -qF -- "$word" <<<"$description" || fail "the description does not name $word:"$'\n'"$description"
done
grep -qi 'one ANSI screen file' <<<"$description" && fail "the description speaks of one screen file only"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/kelvor ./usr/share/man/man1/kelvor.1.gz ./usr/share/doc/kelvor/copyright \
  ./usr/share/lintian/overrides/kelvor; do
  grep -qxF "$file" <<<"$files" || fail "$file is not in the package"
done

# The tags lintian gives, one a line, with their severity; running as root
# adds a note of its own.
lintian "$deb" 2>/dev/null | grep -E '^[EW]: ' | sed 's/ \[.*//' | sort >"$work/tags"
printf '%s\n' 'E: kelvor: malformed-contact Maintainer KELVOR' \
  'E: kelvor: no-changelog usr/share/doc/kelvor/changelog.gz (native package)' | sort >"$work/expected"
diff "$work/expected" "$work/tags" >"$work/diff" || fail "lintian, beside the two that need an e-mail address:"$'\n'"$(cat "$work/diff")"

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
