#!/bin/sh
# An old score file's converted lyrics come out laid out: the first chord's
# verses are left-aligned (end code 0x1e, not 0x0e).
# $1 the tool, $2 the file.
"$1" dump "$2" | grep -F 'string 4 style 0 "\x04\x1ela\x04\x1elo"'
