#!/bin/sh
# The manual page renders without a warning, has its sections and names every option.
# Usage: manpage_test.sh <page>      Exit 77 (skipped) when man is not installed.
set -u
page=$1
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }

warnings=$(MANROFFSEQ= MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man reports:"; echo "$warnings"; exit 1
fi

text=$(MANROFFSEQ= MANWIDTH=80 man -l "$page" 2>/dev/null)
status=0
for section in NAME SYNOPSIS DESCRIPTION "INPUT FORMAT" OPTIONS "BOX SPECIFICATIONS" \
               FILES "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  printf '%s\n' "$text" | grep -qx "$section" || { echo "no section $section"; status=1; }
done
for letter in a b c d e f g i m n o p r s u v y z; do
  printf '%s\n' "$text" | grep -q "^       -$letter" || { echo "option -$letter is not described"; status=1; }
done
for media in letter legal tabloid ledger executive monarch c5 b4 b5 dl; do
  printf '%s\n' "$text" | grep -q "^              $media " || { echo "media $media is missing"; status=1; }
done
exit $status
