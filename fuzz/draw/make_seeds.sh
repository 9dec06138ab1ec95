#!/usr/bin/env bash
# Writes the draw fuzzer's seed corpus: the edge cases of the primitives and the
# cursor in the fuzzer's input format (see draw_fuzzer.cpp), one file per theme.
set -euo pipefail
cd "$(dirname "$0")/corpus"

bytes() { for b in "$@"; do printf "\\x$(printf %02x $((b & 255)))"; done; }
i32() { for v in "$@"; do bytes $((v)) $((v >> 8)) $((v >> 16)) $((v >> 24)); done; }
ch() { printf %d "'$1"; }

# flags, then width - 1 and height - 1 as 16-bit values; flags 63 picks a wide Screen,
# flags 62 one of up to 300 x 300, flags 0 one of up to 48 x 48 (see pick_size).
screen() { bytes "$1" $(($2 & 255)) $(($2 >> 8)) $(($3 & 255)) $(($3 >> 8)); }
draw_char() { bytes 0; i32 "$1" "$2"; bytes "$3"; }
draw_text() { bytes 1; i32 "$1" "$2"; bytes ${#3}; printf %s "$3"; }
hline() { bytes 2; i32 "$1" "$2" "$3"; bytes "$4"; }
vline() { bytes 3; i32 "$1" "$2" "$3"; bytes "$4"; }
rect() { bytes 4; i32 "$1" "$2" "$3" "$4"; bytes "$5"; }
line() { bytes 5; i32 "$1" "$2" "$3" "$4"; bytes "$5"; }
null_line() { bytes 6; i32 "$1" "$2" "$3" "$4"; bytes "$5"; }
put() { bytes 7; i32 "$1" "$2" "$3"; }
clear() { bytes 8; i32 "$1"; }
# kind (odd: 4-byte elements), count, pos, step, steps - 1
cursor() { bytes 9 "$1"; i32 "$2" "$3" "$4"; bytes "$5"; }
print() { bytes 10; }

min=-2147483648
max=2147483647
hash=$(ch '#')

{ screen 0 2 1; draw_text 0 0 $'abc\ndef'; print; } > film-3x2
{ screen 0 0 0; draw_char 0 0 65; draw_char -1 0 66; draw_char 1 0 66; draw_char 0 1 66
  put 0 0 321; print; clear 0; print; } > one-cell
{ screen 0 9 4; draw_text 2 1 $'abc\nde\n'; draw_text -2 0 'hello'; draw_text 7 3 $'x y\tz\r'
  print; } > text-clipped
{ screen 0 9 7; hline 7 3 2 "$hash"; hline -5 2 3 "$hash"; hline 12 20 4 "$hash"
  hline 0 9 -1 "$hash"
  vline 11 6 4 124; rect 3 4 1 2 42; rect -3 -3 20 1 46; print; } > runs-and-rects
{ screen 0 9 5; line 0 0 4 2 65; line 4 2 0 0 66; line 0 0 1 3 67; line 0 -1 4 1 68
  line 3 3 3 3 69; line 5 2 -3 2 70; line 12 0 3 0 71; line -4 1 -1 3 72; print; } > lines
{ screen 62 79 24; line $min $min $max $max 35; line $max 0 $min 24 36; hline $min $max 0 61
  vline $max $min 79 124; rect $min $min $max $max 32; draw_text $((max - 2)) 3 'abcdef'
  draw_char 10 10 200; draw_char 11 10 255; put $max $min 1; print; } > extremes
{ screen 62 79 24; line -32768 -32768 32767 32767 47; line 32767 0 -32768 24 92
  line -32768 12 32767 12 45; line 40 -32768 41 32767 124; print; } > lines-16-16
{ screen 63 100 2; line 0 0 40000 3 62; line 32800 0 -32768 1 60; hline 32000 33500 1 61
  draw_text 32860 2 'edge'; print; } > wide
{ screen 0 4 4; cursor 1 5 0 1 5; cursor 1 5 0 -1 0; cursor 1 3 2 7 2; cursor 0 3 0 -4 2
  cursor 0 2 0 0 3; cursor 0 2 0 1 3; cursor 1 1 0 1 1; cursor 1 0 3 1 1; cursor 1 -5 3 1 1
  cursor 1 $max $min $max 15; cursor 0 4096 $max $min 15; cursor 1 7 $min $min 15; } > cursors
{ screen 0 9 9; null_line 0 0 5 5 65; null_line $min $min $max $max 66; print; } > null-screen
