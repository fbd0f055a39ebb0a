#!/usr/bin/env bash
# Screens hold no QPointer: work that waits goes through KesoruScreen::run, whose continuation is
# dropped with the screen. Screens write no colour of their own (a hex literal in a style sheet, a
# QColor(0x…)): their colours come from the theme's tokens, so they follow the light and the dark
# look; the shared widgets of src/widgets write none either. Lists each offending line and exits 1.
#
#   check-screens.sh [ROOT] [ALLOW_LIST]
#
# ALLOW_LIST (default scripts/check-screens.allow) names files, relative to ROOT, whose flows are
# still being moved; '#' starts a comment. An entry whose file no longer holds a QPointer is an
# error too, so the list only shrinks. A colour literal has no allow-list.
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
ALLOW="${2:-$ROOT/scripts/check-screens.allow}"

allowed=()
if [ -f "$ALLOW" ]; then
    while IFS= read -r line; do
        line="${line%%#*}"
        line="$(printf '%s' "$line" | tr -d '[:space:]')"
        [ -n "$line" ] && allowed+=("$line")
    done < "$ALLOW"
fi

is_allowed() {
    local f
    for f in "${allowed[@]+"${allowed[@]}"}"; do [ "$f" = "$1" ] && return 0; done
    return 1
}

status=0
cd "$ROOT"
while IFS= read -r file; do
    is_allowed "$file" && continue
    grep -n 'QPointer' "$file" | sed "s|^|$file:|" >&2
    status=1
done < <(grep -rl --include='*.h' --include='*.cpp' 'QPointer' src/screens | sort)

for f in "${allowed[@]+"${allowed[@]}"}"; do
    if [ ! -f "$f" ] || ! grep -q 'QPointer' "$f"; then
        echo "$f: holds no QPointer any more, remove it from $(basename "$ALLOW")" >&2
        status=1
    fi
done

# "#RGB", "#RRGGBB", "#AARRGGBB" standing alone (not the start of an object name), or QColor(0x….
# The shared widgets take theirs from the tokens too.
hex='(#([0-9A-Fa-f]{8}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})([^0-9A-Za-z_]|$))|QColor\(0x'
painted=()
for d in src/screens src/widgets; do [ -d "$d" ] && painted+=("$d"); done
if grep -rnE --include='*.h' --include='*.cpp' "$hex" "${painted[@]}" | sort >&2; then
    status=1
fi

[ "$status" -eq 0 ] && echo "src/screens: no QPointer outside the ${#allowed[@]} allowed file(s); src/screens, src/widgets: no colour literal"
exit "$status"
