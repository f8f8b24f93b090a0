#!/usr/bin/env bash
# Bytes on a slow line: what each key of the editor costs on the terminal,
# case by case beside its budget, with the seconds on a 9600-baud line, and
# beside hexedit and bvi on the same file (bench/screen_bytes.cpp). Builds
# nothing: it runs build/bench/bench_screen_bytes (built with the tests,
# -DTAPETOOLS_TESTS=ON) on build/bin/vesk, or BUILD_DIR given as $1.
# hexedit and bvi are installed with apt-get when missing and this runs as
# root; otherwise their rows say they are not installed. Measured, never
# asserted.
#
#   bash bench/screen_bytes.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}; build first" >&2; exit 1; }
prog=$build/bench/bench_screen_bytes
[ -x "$prog" ] || { echo "$prog missing: build with -DTAPETOOLS_TESTS=ON first" >&2; exit 1; }
[ -x "$build/bin/vesk" ] || { echo "$build/bin/vesk missing; build first" >&2; exit 1; }
missing=()
for tool in hexedit bvi; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null 2>&1; } ||
    echo "could not install ${missing[*]}; going on without" >&2
fi
# No user settings: the editor's configuration and recovery files go to a
# fresh home.
home=$(mktemp -d "${TMPDIR:-/tmp}/screenbytes.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME=$home "$prog" "$build/bin/vesk" samples/demo.PT
