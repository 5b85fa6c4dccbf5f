#!/bin/sh
# dot2corvinal's manual page renders without a warning and has its sections.
# Usage: dot2corvinal_manpage_test.sh <page>      Exit 77 (skipped) when man is not installed.
set -u
page=$1
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }

warnings=$(MANROFFSEQ= MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man reports:"; echo "$warnings"; exit 1
fi

text=$(MANROFFSEQ= MANWIDTH=80 man -l "$page" 2>/dev/null)
status=0
for section in NAME SYNOPSIS DESCRIPTION MAPPING DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
  printf '%s\n' "$text" | grep -qx "$section" || { echo "no section $section"; status=1; }
done
for outline in /box /round /ellipse /diamond /circle /plain; do
  printf '%s\n' "$text" | grep -q -- "$outline" || { echo "outline $outline is not described"; status=1; }
done
exit $status
