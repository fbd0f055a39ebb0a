#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESORU_TEST_BUILD_DIR:-$ROOT/build/test}"
JOBS="$(nproc 2>/dev/null || echo 2)"

"$ROOT/scripts/install-deps.sh"

. "$ROOT/scripts/offscreen-env.sh"

# Benchmarks are not tests: they are built only when asked for (KESORU_TEST_BENCH=ON), which keeps the
# suite's cold build short.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESORU_BUILD_TESTS=ON \
    -DKESORU_BUILD_BENCH="${KESORU_TEST_BENCH:-OFF}"
cmake --build "$BUILD" --parallel "$JOBS"
cd "$BUILD"
set +e
# The whole suite under UTC, then the layers that read or write local time once more in a zone
# an hour east of it, where a date that slips to the previous or next day shows.
TZ=UTC ctest --output-on-failure --parallel "$JOBS" --timeout 600
status=$?
# The discovered tests do not carry the layer labels, so the three binaries run directly, side by side.
tz_status=0
pids=()
for layer in core_tests models_tests database_tests; do
    TZ=Africa/Kinshasa "$BUILD/tests/$layer" --gtest_brief=1 > "$BUILD/$layer.kinshasa.log" 2>&1 &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        tz_status=1
    fi
done
for layer in core_tests models_tests database_tests; do
    echo "== $layer sous TZ=Africa/Kinshasa"
    tail -n 3 "$BUILD/$layer.kinshasa.log"
done
if [ $status -eq 0 ]; then
    status=$tz_status
fi
exit $status
