#!/bin/sh
# The manual page renders without a single groff warning, and man reads the compressed page.
# Usage: check_manual_page.sh PAGE PAGE.gz
set -eu
# A locale that every machine has: a LANG naming one that is not generated must not fail the check.
export LC_ALL=C.UTF-8
warnings=$(groff -ww -z -man -t -Tutf8 "$1" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns:" >&2; echo "$warnings" >&2; exit 1; }
MANWIDTH=80 man -l "$2" >/dev/null 2>"$2.err"
[ ! -s "$2.err" ] || { echo "FAIL: man -l:" >&2; cat "$2.err" >&2; exit 1; }
echo "PASS: $1"
