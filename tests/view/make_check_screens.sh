#!/usr/bin/env bash
# Writes the screens the --check tests judge into folder $1: our own art, as
# sysops get screens from editors, repositories and packs, each with one
# trait a caller's terminal shows. Beside each NAME.ANS whose picture is
# compared, NAME.rows holds the rows the art means, as plain text.
#   BARELF.ANS    a menu with bare LF line ends (its lines 60 columns at most)
#   JOINED.ANS    80-column rows run together with no line end (23 rows, the
#                 last one 79 columns, so the screen does not scroll)
#   WIDE.ANS      art drawn 132 columns wide, CR LF line ends
#   CLEARED.ANS   a title of 10 rows, a byte 12, then the menu
#   CUTSAUCE.ANS  art, then the first 41 bytes of a SAUCE record, no Ctrl-Z
#   POINTERS.ANS  a menu with bytes 16 and 19 drawn as its pointers
#   WRAPON.ANS    ESC [?7h first (wrap on: as callers' terminals are)
#   TWOLINES.ANS  art ending in two CR LF, then a Ctrl-Z and a SAUCE record
set -eu
out=$1
mkdir -p "$out"
esc=$'\033'

# A text padded with blanks (or cut) to a width.
pad() { printf "%-${2}.${2}s" "$1"; }
# A character repeated.
repeat() { local s; s=$(printf "%${2}s" ''); printf '%s' "${s// /$1}"; }

# The 128 bytes of a SAUCE record: title, author, date; 80 x 25 ANSI.
sauce() {
  printf 'SAUCE00%s%s%s%s' "$(pad "$1" 35)" "$(pad "$2" 20)" "$(pad 'KELVOR tests' 20)" 20260101
  printf '\000\000\000\000\001\001\120\000\031\000\000\000\000\000\000\000'
  printf '%s' "$(pad 'IBM VGA' 22)" | tr ' ' '\000'
}

menu_entries=("Message areas" "File areas" "Bulletins" "Who is on" "Chat with the sysop" "Door games"
  "Your settings" "Last callers" "Goodbye")

# Bare LF line ends.
{
  printf '%s[0;1;36m%s%s[0m\n' "$esc" "$(repeat '=' 60)" "$esc"
  printf '%s[1;37m  THE HARBOUR LIGHT  %s[0;36m- main menu -%s[0m\n' "$esc" "$esc" "$esc"
  printf '%s[0;1;36m%s%s[0m\n' "$esc" "$(repeat '=' 60)" "$esc"
  key=1
  for entry in "${menu_entries[@]}"; do
    printf '  %s[1;33m[%d]%s[0;37m %s\n' "$esc" "$key" "$esc" "$entry"
    key=$((key + 1))
  done
  printf '%s[0;1;36m%s%s[0m\n' "$esc" "$(repeat '-' 60)" "$esc"
  printf '  Your choice: \n'
} >"$out/BARELF.ANS"

# 80-column rows run together. A frame of 23 rows, the last cell left empty.
{
  rows=()
  rows+=("+$(repeat '-' 78)+")
  rows+=("|$(pad '                     THE HARBOUR LIGHT  -  a board by the sea' 78)|")
  rows+=("+$(repeat '-' 78)+")
  for entry in "${menu_entries[@]}"; do rows+=("|$(pad "    > $entry" 78)|"); done
  while [ "${#rows[@]}" -lt 22 ]; do rows+=("|$(pad '' 78)|"); done
  rows+=("+$(repeat '-' 78)")
  printf '%s\n' "${rows[@]}" >"$out/JOINED.rows"
  for i in "${!rows[@]}"; do
    # Colours change along the rows, as editors write them.
    printf '%s[0;%dm%s' "$esc" $((31 + i % 7)) "${rows[$i]}"
  done
  printf '%s[0m\r\n' "$esc"
} >"$out/JOINED.ANS"

# Drawn for 132 columns.
{
  rows=()
  rows+=("$(repeat '=' 132)")
  rows+=("$(pad '  THE HARBOUR LIGHT: news of the week' 66)$(pad 'tides, ferries and the lighthouse keeper' 66)")
  rows+=("$(repeat '=' 132)")
  for entry in "${menu_entries[@]}"; do rows+=("$(pad "    $entry" 60)$(pad "........ see the list on the right" 72)"); done
  printf '%s\n' "${rows[@]}" >"$out/WIDE.rows"
  for row in "${rows[@]}"; do printf '%s[0;36m%s\r\n' "$esc" "$row"; done
  printf '%s[0m' "$esc"
} >"$out/WIDE.ANS"

# A title, the board's clear, then the menu.
{
  for i in $(seq 1 10); do printf '%s[0;1;3%dm%s%s[0m\r\n' "$esc" $((i % 7 + 1)) "$(pad "   ~~~~~ THE HARBOUR LIGHT ~~~~~ row $i of the title" 70)" "$esc"; done
  printf '\014'
  for entry in "${menu_entries[@]}"; do printf '  %s\r\n' "$entry"; done
} >"$out/CLEARED.ANS"

# A record cut short by a transfer, with no Ctrl-Z before it.
{
  printf '%s[0;32m  The harbour at night%s[0m\r\n' "$esc" "$esc"
  printf '  %s\r\n' "$(repeat '~' 40)"
  sauce "Harbour at night" "KELVOR tests" | head -c 41
} >"$out/CUTSAUCE.ANS"

# Bytes 16 and 19 as glyphs: pointers and marks.
{
  printf '%s[0;1;37m  Choose an area%s[0m\r\n' "$esc" "$esc"
  for entry in "${menu_entries[@]:0:4}"; do printf '  %s[1;33m\020%s[0m %s\r\n' "$esc" "$esc" "$entry"; done
  printf '  %s[1;31m\023%s[0m new files today\r\n' "$esc" "$esc"
} >"$out/POINTERS.ANS"

# Wrap asked for, as it is on already.
{
  printf '%s[?7h%s[0;1;34m  THE HARBOUR LIGHT%s[0m\r\n' "$esc" "$esc" "$esc"
  for entry in "${menu_entries[@]:0:3}"; do printf '    %s\r\n' "$entry"; done
} >"$out/WRAPON.ANS"

# Two CR LF at the end, as some editors save.
{
  printf '%s[0;1;36m  Thank you for calling THE HARBOUR LIGHT%s[0m\r\n' "$esc" "$esc"
  printf '  Come back soon.\r\n\r\n'
  printf '\032'
  sauce "Goodbye for now" "KELVOR tests"
} >"$out/TWOLINES.ANS"
