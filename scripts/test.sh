#!/usr/bin/env bash
# Build everything and run the whole test suite, four ways:
#   1. the normal build (build/) and its tests;
#   2. a release build (build-release/, the programs only, linked as they are
#      shipped), its Debian package unpacked and run;
#   3. an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/)
#      running the same tests against the sanitized programs; any sanitizer
#      report, in a test or in a program a test started, fails the run;
#   4. the fuzz targets (build-fuzz/, clang and libFuzzer), each run for a
#      bounded time from its seed corpus.
# Each build folder is configured with every setting this script relies on,
# whatever an earlier command left in its cache; warnings are errors, and a
# test run in which no test ran fails. A summary closes the run; the exit
# status is 0 only when every step passed.
#
# Tests keep to their own folders: the run has a temporary folder of its
# own ($TMPDIR for every step, under the one it was started with), which
# must be empty at the end, and no file may appear in $HOME meanwhile (the
# source tree aside); either is a failed step that names the files.
#
# Environment: TAPETOOLS_FUZZ_SECONDS (per target, default 60; 0 skips the
# fuzzers), TAPETOOLS_SKIP_ASAN=1 skips the sanitizer build, TAPETOOLS_JOBS
# (parallel jobs, default: the number of processors).
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh || exit 1
jobs=${TAPETOOLS_JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${TAPETOOLS_FUZZ_SECONDS:-60}

results=()
failed=0
start_all=$(date +%s)

# The run's own temporary folder, open to every user as /tmp is (tests run
# programs as another user), and a mark of the time the run began.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tapetools-run-XXXXXX") || exit 1
chmod 1777 "$run_tmp"
run_mark="$run_tmp.began"
touch "$run_mark"
trap 'rm -rf "$run_tmp" "$run_mark"' EXIT
export TMPDIR="$run_tmp"

# step NAME COMMAND...: run one step, note its result and time.
step() {
    local name=$1; shift
    local t0=$(date +%s)
    echo
    echo "==== $name"
    if "$@"; then
        results+=("PASS  $name ($(( $(date +%s) - t0 ))s)")
        return 0
    fi
    results+=("FAIL  $name ($(( $(date +%s) - t0 ))s)")
    failed=1
    return 1
}

configure() {  # configure DIR ARGS...
    local dir=$1; shift
    mkdir -p "$dir" && cmake -S . -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; return 1; }
}

# Tests never read the terminal: the suite runs with no standard input, as CI does.
# Each run's counts are added up for the closing line; a skipped test (one
# that needs root, say) is counted apart, not as passed.
tests_passed=0
tests_failed=0
tests_skipped=0
run_ctest() {
    local log="$1/ctest-summary.log" rc
    ctest --test-dir "$1" --output-on-failure --no-tests=error -j "$jobs" </dev/null | tee "$log"
    rc=${PIPESTATUS[0]}
    local line total failed skipped
    line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
        skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")
        tests_passed=$(( tests_passed + total - failed - skipped ))
        tests_failed=$(( tests_failed + failed ))
        tests_skipped=$(( tests_skipped + skipped ))
        if [ "$skipped" -gt 0 ]; then
            echo "Skipped, and why:"
            awk '/: Skipped$/ { getline why; getline name; sub(/^\[  SKIPPED \] /, "", name); sub(/ \(.*$/, "", name)
                                print "  " name ": " why }' "$1/Testing/Temporary/LastTest.log"
        fi
    fi
    return "$rc"
}

# --- 1. normal build
mkdir -p build
if step "configure (normal)" configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPETOOLS_TESTS=ON \
       -DTAPETOOLS_SANITIZE=OFF -DTAPETOOLS_FUZZ=OFF -DTAPETOOLS_STATIC=AUTO &&
   step "build (normal)" cmake --build build -j "$jobs"; then
    step "tests (normal)" run_ctest build
fi

# --- 2. release build and its package
package_test() {  # counted in the closing line as one test
    if sh tests/package/deb_test.sh build-release; then
        tests_passed=$(( tests_passed + 1 )); return 0
    fi
    tests_failed=$(( tests_failed + 1 )); return 1
}
mkdir -p build-release
if step "configure (release)" configure build-release -DCMAKE_BUILD_TYPE=Release -DTAPETOOLS_TESTS=OFF \
       -DTAPETOOLS_SANITIZE=OFF -DTAPETOOLS_FUZZ=OFF -DTAPETOOLS_STATIC=AUTO &&
   step "build (release)" cmake --build build-release -j "$jobs"; then
    step "package (release)" package_test
fi

# --- 3. sanitizer build
sanitized_tests() {
    # Reports go to files as well as failing the process, so that a report in a
    # program run by a test is seen even when the test only checks its output.
    local logs="$root/build-asan/sanitizer-logs"
    rm -rf "$logs" && mkdir -p "$logs"
    local rc=0
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$logs/asan" \
    LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan" \
        run_ctest build-asan || rc=1
    if compgen -G "$logs/*" >/dev/null; then
        echo "Sanitizer reports:"
        for f in "$logs"/*; do echo "--- $f"; cat "$f"; done
        rc=1
    fi
    return $rc
}
if [ "${TAPETOOLS_SKIP_ASAN:-0}" != 1 ]; then
    mkdir -p build-asan
    if step "configure (sanitizers)" configure build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
           -DTAPETOOLS_SANITIZE=ON -DTAPETOOLS_TESTS=ON -DTAPETOOLS_FUZZ=OFF -DTAPETOOLS_STATIC=AUTO &&
       step "build (sanitizers)" cmake --build build-asan -j "$jobs"; then
        step "tests (sanitizers)" sanitized_tests
    fi
fi

# --- 4. fuzzers
if [ "$fuzz_seconds" != 0 ]; then
    mkdir -p build-fuzz
    if step "configure (fuzz)" configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DTAPETOOLS_FUZZ=ON -DTAPETOOLS_TESTS=OFF -DTAPETOOLS_SANITIZE=OFF -DTAPETOOLS_STATIC=AUTO &&
       step "build (fuzz)" cmake --build build-fuzz -j "$jobs"; then
        step "fuzzers (${fuzz_seconds}s each)" bash fuzz/run.sh build-fuzz "$fuzz_seconds"
    fi
fi

# --- 5. nothing left outside the tests' own folders
left_outside() {
    local rc=0 f
    while IFS= read -r f; do
        echo "left in \$TMPDIR: $f"
        rc=1
    done < <(find "$run_tmp" -mindepth 1 2>/dev/null)
    if [ -n "${HOME:-}" ] && [ -d "$HOME" ]; then
        while IFS= read -r f; do
            echo "written in \$HOME: $f"
            rc=1
        done < <(find "$HOME" -xdev -path "$root" -prune -o ! -type d -newer "$run_mark" -print 2>/dev/null)
    fi
    return $rc
}
step "nothing left in \$HOME or \$TMPDIR" left_outside

echo
echo "==== Summary ($(( $(date +%s) - start_all ))s)"
printf '%s\n' "${results[@]}"
if [ $failed -ne 0 ]; then
    echo "FAILED"
else
    echo "All steps passed."
fi
[ "$tests_skipped" -eq 0 ] || echo "tests skipped: $tests_skipped (the reasons are listed after each test run)"
echo "tests: $tests_passed passed, $tests_failed failed"
exit $failed
