#!/bin/sh
# The manual page as plain UTF-8 text for the Windows zip: no colours, bold,
# overstrikes or underlines (-P-cbou), its own UTF-8 read as such (-k), and
# groff's typographic hyphen (U+2010) as the ASCII one a command line takes,
# so an option copied from the text still works.
set -eu
groff=$1 page=$2 out=$3
"$groff" -k -man -Tutf8 -P-cbou "$page" | sed 's/\xe2\x80\x90/-/g' | sh "$(dirname "$0")/zip_text.sh" - "$out" bom
