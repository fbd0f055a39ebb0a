#!/usr/bin/env bash
# Builds the value, record, database, synchronisation, service, face and view-model layers with
# AddressSanitizer and UndefinedBehaviorSanitizer in their own folder and runs their tests, under UTC
# and under Africa/Kinshasa (the layers whose dates are local; the others once, under UTC). The
# coroutines live in the synchronisation, service and view-model layers. Run it before closing a
# change to src/core, the records, the stores, the sync or the view models.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KESORU_SANITIZE_BUILD_DIR:-$ROOT/build/sanitize}"
JOBS="${KESORU_JOBS:-$(nproc 2>/dev/null || echo 2)}"
TARGETS=(core_tests models_tests database_tests sync_tests services_tests utils_tests face_tests)
LOCAL_TIME_TARGETS=(core_tests models_tests database_tests)

"$ROOT/scripts/install-deps.sh"

. "$ROOT/scripts/offscreen-env.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESORU_SANITIZE=ON \
    -DKESORU_BUILD_TESTS=ON -DKESORU_BUILD_BENCH=OFF
cmake --build "$BUILD" --parallel "$JOBS" --target "${TARGETS[@]}"
cd "$BUILD"
labels="^($(IFS='|'; echo "${TARGETS[*]}"))$"
local_labels="^($(IFS='|'; echo "${LOCAL_TIME_TARGETS[*]}"))$"
set +e
TZ=UTC ctest --output-on-failure --parallel "$JOBS" --timeout 900 -L "$labels"
status=$?
TZ=Africa/Kinshasa ctest --output-on-failure --parallel "$JOBS" --timeout 900 -L "$local_labels"
tz_status=$?
if [ $status -eq 0 ]; then
    status=$tz_status
fi
exit $status
