#!/bin/sh
# The manual page renders without a single groff warning, and man reads the compressed page. Its date is
# the day its text last changed: in a git checkout, the day of the last commit that changed its source.
# Usage: check_manual_page.sh PAGE PAGE.gz SOURCE_DIR
set -eu
. "$(dirname "$0")/../requirements.sh"
command -v groff >/dev/null || missing "groff is not installed (Debian: groff-base), which renders the manual page"
command -v man >/dev/null || missing "man is not installed (Debian: man-db), which reads the compressed manual page"
# A locale that every machine has: a LANG naming one that is not generated must not fail the check.
export LC_ALL=C.UTF-8
warnings=$(groff -ww -z -man -t -Tutf8 "$1" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns:" >&2; echo "$warnings" >&2; exit 1; }
MANWIDTH=80 man -l "$2" >/dev/null 2>"$2.err"
[ ! -s "$2.err" ] || { echo "FAIL: man -l:" >&2; cat "$2.err" >&2; exit 1; }
page_source=resources/man/mastervol.1
if last=$(git -C "$3" log -1 --format=%cs -- "$page_source" 2>/dev/null) && [ -n "$last" ]; then
    dated=$(sed -n 's/^\.TH [^ ]* [^ ]* \([0-9-]*\) .*/\1/p' "$3/$page_source")
    [ "$dated" = "$last" ] || { echo "FAIL: the page is dated $dated, and its text last changed on $last" >&2; exit 1; }
else
    echo "not a git checkout: the page's date is not held against its history"
fi
echo "PASS: $1"
