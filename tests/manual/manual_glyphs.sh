#!/usr/bin/env bash
# The manual page wherever it is read: on a terminal without UTF-8
# (LANG=C, as man shows it there) no glyph may be lost or turned silently
# into another character, and as UTF-8 text (the Windows zip's kelvor.txt)
# every glyph the page writes must be there. groff alone, for the ASCII
# device and without the stand-ins man adds there (a heart as "H", an e
# with an accent as a plain "e"), names each glyph the device lacks.
set -u
page=$(realpath "$1")
zip_manual=$(realpath "$2")
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages groff-base, man-db)"; exit 1; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

said=$(groff -man -Tascii -ww -z "$page" 2>&1)
[ -z "$said" ] || fail "glyphs an ASCII terminal has not:"$'\n'"$said"

said=$(LC_ALL=C LANG=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/ascii")
[ -z "$said" ] || fail "man under LANG=C says:"$'\n'"$said"
[ -s "$work/ascii" ] || fail "man under LANG=C showed nothing"
LC_ALL=C grep -n $'[\x80-\xff]' "$work/ascii" && fail "bytes beyond ASCII under LANG=C"

said=$(sh "$zip_manual" "$(command -v groff)" "$page" "$work/kelvor.txt" 2>&1)
[ -z "$said" ] || fail "the UTF-8 text's rendering says:"$'\n'"$said"
# Each glyph the page writes by its code point is in the UTF-8 text.
for code in $(grep -o '\\\[u[0-9A-F]\{4\}\]' "$page" | sed 's/^\\\[u//; s/\]$//' | sort -u); do
  glyph=$(LC_ALL=C.UTF-8 printf "\\u$code")
  grep -qF "$glyph" "$work/kelvor.txt" || fail "U+$code ($glyph) is missing from the UTF-8 text"
done

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
