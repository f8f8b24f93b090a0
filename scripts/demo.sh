#!/usr/bin/env bash
# Build the programs (build-demo/, no tests) and open the editor on a scratch
# copy of the sample tape: what is saved there never touches samples/.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh build
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DTAPETOOLS_TESTS=OFF >/dev/null
cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-demo.XXXXXX")
cp samples/demo.PT "$work/"
status=0
(cd "$work" && "$root/build-demo/bin/vesk" demo.PT) || status=$?
echo "The demo tape, and whatever was saved of it, is in $work"
exit $status
