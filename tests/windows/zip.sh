#!/usr/bin/env bash
# The zip a Windows user opens: every text file with CR LF line ends, those
# holding UTF-8 marked as such for Notepad, the manual's own example (an
# accented name) intact, and a version resource in kelvor.exe that says
# what --version says.
set -u
zip=$(realpath "$1")
reader=$(realpath "$2")
wine cmd /c exit >/dev/null 2>&1 </dev/null
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || fail "the zip cannot be read"
stage=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
for text in README.md LICENSE kelvor.txt; do
  file="$stage/$text"
  [ -s "$file" ] || { fail "$text is missing"; continue; }
  # Each LF after a CR, and no CR alone.
  lines=$(tr -cd '\n' <"$file" | wc -c)
  [ "$lines" -gt 0 ] || fail "$text has no lines"
  crlf=$(grep -c $'\r$' "$file")
  [ "$crlf" = "$lines" ] || fail "$text: $crlf of $lines lines end in CR LF"
  [ "$(tr -cd '\r' <"$file" | wc -c)" = "$crlf" ] || fail "$text: a CR that ends no line"
  if LC_ALL=C grep -q $'[\x80-\xff]' "$file"; then
    [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$text holds UTF-8 without a byte order mark"
    iconv -f UTF-8 -t UTF-16 <"$file" >/dev/null 2>&1 || fail "$text is not valid UTF-8"
  fi
done
grep -q 'café\.ans' "$stage/kelvor.txt" || fail "the manual's example lost its accent: $(grep -a 'caf' "$stage/kelvor.txt")"
LC_ALL=C grep -q $'\xe2\x80\x90' "$stage/kelvor.txt" && fail "the manual has typographic hyphens an option cannot be copied with"
grep -q -- '--view' "$stage/kelvor.txt" || fail "the manual does not name --view with ASCII hyphens"

exe="$stage/kelvor.exe"
version=$(wine "$exe" --version </dev/null 2>/dev/null | tr -d '\r')
[[ "$version" =~ ^kelvor\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"
info=$(wine "$reader" "$exe" ProductName ProductVersion FileVersion LegalCopyright FileDescription OriginalFilename \
  </dev/null 2>&1 | tr -d '\r')
grep -qx "ProductName=KELVOR" <<<"$info" || fail "product name: $info"
grep -qx "ProductVersion=${version#kelvor }" <<<"$info" || fail "product version is not '${version#kelvor }': $info"
grep -qx "FileVersion=${version#kelvor }" <<<"$info" || fail "file version is not '${version#kelvor }': $info"
grep -q "^LegalCopyright=.*MIT License" <<<"$info" || fail "no licence: $info"
grep -qx "OriginalFilename=kelvor.exe" <<<"$info" || fail "file name: $info"
grep -q "missing" <<<"$info" && fail "$info"

if [ "$failures" = 0 ]; then echo "all cases passed"; fi
exit $((failures > 0))
