#!/usr/bin/env bash
# Runs scripts/check-screens.sh over a small tree: a clean tree passes, a QPointer outside the
# allow-list fails and is named, an allowed one passes, and an allow-list entry gone clean fails.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
CHECK="$ROOT/scripts/check-screens.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/src/screens/salon"
printf 'void f();\n' > "$WORK/src/screens/salon/clean.cpp"
: > "$WORK/allow"
"$CHECK" "$WORK" "$WORK/allow" > /dev/null 2>&1 || fail "a clean tree is refused"

printf '#include <QPointer>\nQPointer<QWidget> w;\n' > "$WORK/src/screens/salon/guarded.h"
if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err"; then fail "a QPointer passes"; fi
grep -q '^src/screens/salon/guarded.h:2:QPointer<QWidget> w;$' "$WORK/err" || fail "offender not listed: $(cat "$WORK/err")"

printf '# moved later\nsrc/screens/salon/guarded.h  # salon\n' > "$WORK/allow"
"$CHECK" "$WORK" "$WORK/allow" > /dev/null 2>&1 || fail "an allowed file is refused"

printf 'void g();\n' > "$WORK/src/screens/salon/guarded.h"
if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err"; then fail "a stale allow-list entry passes"; fi
grep -q 'guarded.h: holds no QPointer' "$WORK/err" || fail "stale entry not named: $(cat "$WORK/err")"

# The repository itself.
"$CHECK" > /dev/null || fail "src/screens holds a QPointer outside the allow-list"
echo ok
