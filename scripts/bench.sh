#!/usr/bin/env bash
# Builds every benchmark in its own Release folder and runs each one briefly (one short measure of
# each figure), to show that they all still run to the end: a program that fails, crashes or exits
# non-zero fails the script. For real figures run a program alone, without the brief minimum time.
#   KESORU_BENCH_BUILD_DIR  the build folder (build/bench)
#   KESORU_JOBS             parallel compile jobs (3)
#   KESORU_BENCH_MIN_TIME   Google Benchmark's --benchmark_min_time (0.001 s)
#   KESORU_BENCH_FILTER     a regular expression on the program names (all)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESORU_BENCH_BUILD_DIR:-$ROOT/build/bench}"
JOBS="${KESORU_JOBS:-3}"
MIN_TIME="${KESORU_BENCH_MIN_TIME:-0.001}"
FILTER="${KESORU_BENCH_FILTER:-.}"

. "$ROOT/scripts/offscreen-env.sh"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESORU_BUILD_TESTS=ON \
    -DKESORU_BUILD_BENCH=ON || exit 1
mapfile -t programs < <(cd "$ROOT/bench" && ls ./*_bench.cpp | sed 's|^\./||; s|\.cpp$||' | grep -E "$FILTER")
if [ ${#programs[@]} -eq 0 ]; then
    echo "aucun benchmark ne correspond à $FILTER"
    exit 1
fi
cmake --build "$BUILD" --parallel "$JOBS" --target "${programs[@]}" || exit 1

# The programs make their data sets under the current folder.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=()
for program in "${programs[@]}"; do
    log="$BUILD/bench/$program.log"
    start=$(date +%s)
    "$BUILD/bench/$program" --benchmark_min_time="$MIN_TIME" > "$log" 2>&1
    status=$?
    if [ $status -ne 0 ] || grep -q "ERROR OCCURRED" "$log"; then
        failed+=("$program")
        echo "ÉCHEC $program (code $status, $(( $(date +%s) - start )) s), voir $log"
        tail -n 5 "$log"
    else
        echo "ok    $program ($(( $(date +%s) - start )) s)"
    fi
done
echo "${#programs[@]} benchmarks, ${#failed[@]} en échec"
[ ${#failed[@]} -eq 0 ]
