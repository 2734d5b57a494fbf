#!/bin/sh
# A text file as a Windows user's editor reads it: CR LF line ends, and
# with "bom" a UTF-8 byte order mark first (Notepad then reads the UTF-8
# as UTF-8, whatever the system's code page). Reads standard input when IN
# is "-".
set -eu
in=$1 out=$2 mark=${3:-}
: >"$out"
if [ "$mark" = bom ]; then printf '\357\273\277' >"$out"; fi
if [ "$in" = - ]; then cat; else cat "$in"; fi | sed 's/\r*$/\r/' >>"$out"
