#!/usr/bin/env bash
# Runs scripts/check-screens.sh over a small tree: a clean tree passes, a QPointer outside the
# allow-list fails and is named, an allowed one passes, and an allow-list entry gone clean fails;
# a colour literal fails and is named, allowed or not, and an object name or an include is no colour.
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

: > "$WORK/allow"
rm "$WORK/src/screens/salon/guarded.h"

# Object names, selectors, placeholders and includes that only look like colours.
printf '%s\n' '#include "theme/kesoru_tokens.h"' 'auto s = QStringLiteral("#cardsHost { background: %1; } #%1 { }");' \
    'auto t = QStringLiteral("#fab2 { } #addButton { } #bad_one { }");' 'QColor c = toneSolid(StatusTone::Info);' \
    > "$WORK/src/screens/salon/look.cpp"
"$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err" || fail "a colour-free file is refused: $(cat "$WORK/err")"

colours=(
    'w->setStyleSheet(QStringLiteral("color: #757575;"));'
    'w->setStyleSheet(QStringLiteral("background:#abc"));'
    'label("<span style='"'"'color:#D32F2F'"'"'>*</span>");'
    'p->setPen(QColor(0x1E, 0x29, 0x3B));'
    'QColor c = QColor(0xFF102030);'
    'w->setStyleSheet("border: 1px solid #80FFFFFF");'
)
for line in "${colours[@]}"; do
    printf 'void f();\n%s\n' "$line" > "$WORK/src/screens/salon/painted.cpp"
    if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err"; then fail "a colour literal passes: $line"; fi
    grep -qF "src/screens/salon/painted.cpp:2:$line" "$WORK/err" || fail "offender not listed for $line: $(cat "$WORK/err")"
    # The allow-list is for waits being moved, not colours.
    printf 'src/screens/salon/painted.cpp\n' > "$WORK/allow"
    printf '#include <QPointer>\nQPointer<QWidget> w;\n%s\n' "$line" > "$WORK/src/screens/salon/painted.cpp"
    if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2>&1; then fail "an allowed file's colour literal passes: $line"; fi
    : > "$WORK/allow"
done
rm "$WORK/src/screens/salon/painted.cpp"
"$CHECK" "$WORK" "$WORK/allow" > /dev/null 2>&1 || fail "the tree once clean again is refused"

# A shared widget's colour literal fails as a screen's does.
mkdir -p "$WORK/src/widgets"
printf 'void f();
%s
' 'p->setPen(QColor(0x0F, 0x17, 0x2A));' > "$WORK/src/widgets/painted.cpp"
if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err"; then fail "a widget's colour literal passes"; fi
grep -qF 'src/widgets/painted.cpp:2:p->setPen(QColor(0x0F, 0x17, 0x2A));' "$WORK/err" || fail "widget offender not listed: $(cat "$WORK/err")"
printf 'p->setPen(pageText(false));
' > "$WORK/src/widgets/painted.cpp"
"$CHECK" "$WORK" "$WORK/allow" > /dev/null 2>&1 || fail "a widget on the tokens is refused"
rm -r "$WORK/src/widgets"

# The repository itself.
"$CHECK" > /dev/null || fail "src/screens holds a QPointer outside the allow-list, or src/screens or src/widgets a colour literal"
echo ok
