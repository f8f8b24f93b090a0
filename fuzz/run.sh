#!/usr/bin/env bash
# Run every fuzz target of a fuzz build for a bounded time, as many at once as
# there are cores, each from a scratch copy of its seed corpus (the committed
# corpus is not changed). Inputs that make a target fail are kept in
# BUILD/fuzz/artifacts/<name>/ and listed; the status is 1 when there are any.
#
#   bash fuzz/run.sh [BUILD [SECONDS [TARGET...]]]
set -u
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
jobs=$(nproc 2>/dev/null || echo 2)

targets=()
if [ $# -gt 0 ]; then
    targets=("$@")
else
    for exe in "$build"/fuzz/fuzz_*; do
        [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
    done
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz targets in $build/fuzz"
    exit 0
fi

work="$build/fuzz/work"
rm -rf "$work" && mkdir -p "$work"

run_one() {
    local name=$1
    local art="$build/fuzz/artifacts/$name"
    rm -rf "$art" && mkdir -p "$art" "$work/$name"
    cp -r "fuzz/corpus/$name/." "$work/$name/" 2>/dev/null || true
    # Sanitizer reports end the run; -timeout flags a single input that hangs.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$art/" -print_final_stats=1 "$work/$name" \
        >"$work/$name.log" 2>&1
    local rc=$?
    local line
    line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$work/$name.log" | tail -1)
    if [ $rc -eq 0 ] && ! compgen -G "$art/*" >/dev/null; then
        echo "fuzz_$name: ok   ${line:-}"
        return 0
    fi
    echo "fuzz_$name: FAILED (status $rc)"
    tail -60 "$work/$name.log"
    for f in "$art"/*; do [ -e "$f" ] && echo "  failing input: $f"; done
    return 1
}

failed=0
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    ( run_one "$name"; echo $? >"$work/$name.rc" ) >"$work/$name.summary" 2>&1 &
done
wait
for name in "${targets[@]}"; do
    cat "$work/$name.summary"
    [ "$(cat "$work/$name.rc" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
