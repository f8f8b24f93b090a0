#!/bin/sh
# lint.sh PAGE: render a manual page with every warning on; any warning, or
# a renderer that fails, fails the test. Exit 77 (skipped) when neither
# groff nor mandoc is installed.
page=$1
ran=0
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
if command -v groff >/dev/null 2>&1; then
    ran=1
    if ! groff -man -ww -z -t "$page" >"$out" 2>&1 || [ -s "$out" ]; then
        echo "groff -man -ww: $page"; cat "$out"; exit 1
    fi
fi
if command -v mandoc >/dev/null 2>&1; then
    ran=1
    if ! mandoc -T lint -W warning "$page" >"$out" 2>&1 || [ -s "$out" ]; then
        echo "mandoc -T lint: $page"; cat "$out"; exit 1
    fi
fi
[ $ran = 1 ] || { echo "neither groff nor mandoc is installed"; exit 77; }
