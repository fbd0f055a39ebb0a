#!/usr/bin/env bash
# Installs what is missing, builds the application in Release and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/release"
JOBS="$(nproc 2>/dev/null || echo 2)"

"$ROOT/scripts/install-deps.sh"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESORU_BUILD_TESTS=OFF -DKESORU_BUILD_BENCH=OFF
cmake --build "$BUILD" --parallel "$JOBS" --target kesoru
exec "$BUILD/src/kesoru" "$@"
