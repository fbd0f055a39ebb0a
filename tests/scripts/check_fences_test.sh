#!/usr/bin/env bash
# Runs scripts/check-fences.sh over small trees: includes that keep the layer order pass; each
# kind of include against it fails, named by file and line; an exception lets its one include
# pass and fails once the include is gone.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
CHECK="$ROOT/scripts/check-fences.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

# A tree whose includes all keep the order: each layer includes itself and lower layers, a
# module's screens their own folder and the shared one, the app any screen.
clean_tree() {
    rm -rf "$WORK/src"
    mkdir -p "$WORK/src"/{core,models,services,utils,providers,viewmodels,theme,widgets,app} \
        "$WORK/src/screens"/{salon,ecole,sector}
    printf '#include "core/json.h"\n' > "$WORK/src/models/patient.h"
    printf '#include "models/patient.h"\n#include "services/other.h"\n' > "$WORK/src/services/store.cpp"
    printf '#include "services/store.h"\n' > "$WORK/src/utils/money.cpp"
    printf '#include "services/store.h"\n' > "$WORK/src/providers/source.cpp"
    printf '#include "utils/money.h"\n#include "providers/source.h"\n' > "$WORK/src/viewmodels/vm.cpp"
    printf '#include "core/status_tone.h"\n#include "services/connectivity.h"\n' > "$WORK/src/theme/tokens.cpp"
    printf '#include "theme/busy_button.h"\n#include "viewmodels/vm.h"\n' > "$WORK/src/widgets/navigator.cpp"
    printf '#include "screens/salon/list.h"\n#include "screens/sector/sector_list.h"\n#include "widgets/navigator.h"\n' \
        > "$WORK/src/screens/salon/coiffeurs.cpp"
    printf '#include "screens/sector/document_output.h"\n#include "theme/tokens.h"\n' > "$WORK/src/screens/sector/sector_list.cpp"
    printf '#include "screens/ecole/ecole_routes.h"\n#include "screens/salon/salon_routes.h"\n' > "$WORK/src/app/routes.cpp"
    printf '#include <QString>\n#include "core/json.h"  // trailing note\n' > "$WORK/src/core/clock.cpp"
}

: > "$WORK/none"
clean_tree
"$CHECK" "$WORK" "$WORK/none" > /dev/null 2>&1 || fail "a tree keeping the order is refused: $("$CHECK" "$WORK" "$WORK/none" 2>&1)"

# file|include|what the check says after "file:3: #include "include": "
cases=(
    'src/theme/kesoru_theme.h|widgets/busy_button.h|theme may not include widgets, a layer above it'
    'src/widgets/module_page.cpp|app/navigator.h|widgets may not include app, a layer above it'
    'src/services/salon_service.cpp|utils/receipt_output.h|services may not include utils, a layer above it'
    'src/utils/hopital_reports.h|viewmodels/hopital_fiches.h|utils may not include viewmodels, a layer above it'
    'src/utils/tickets.cpp|providers/source.h|utils may not include providers, a layer beside it'
    'src/core/fields.h|models/patient.h|core may not include models, a layer above it'
    'src/screens/salon/coiffage.cpp|screens/ecole/ecole_frame.h|screens/salon may include of the screens only its own folder and screens/sector'
    'src/screens/sector/sector_form.cpp|screens/ecole/champ.h|screens/sector may include of the screens only its own folder and screens/sector'
    'src/screens/ecole/frais.cpp|app/routes.h|screens may not include app, a layer above it'
    'src/viewmodels/vm2.cpp|theme/tokens.h|viewmodels may not include theme, a layer above it'
    'src/models/vente.cpp|vente_detail.h|names no layer folder of src/'
)
for c in "${cases[@]}"; do
    IFS='|' read -r file inc says <<< "$c"
    clean_tree
    mkdir -p "$(dirname "$WORK/$file")"
    printf '// first\n#include <vector>\n  #  include "%s"\n' "$inc" > "$WORK/$file"
    if "$CHECK" "$WORK" "$WORK/none" > /dev/null 2> "$WORK/err"; then fail "$file including $inc passes"; fi
    grep -qxF "$file:3: #include \"$inc\": $says" "$WORK/err" || fail "$file including $inc not named as expected: $(cat "$WORK/err")"
    [[ "$(grep -c '#include' "$WORK/err")" == 1 ]] || fail "more than the one offender named: $(cat "$WORK/err")"
done

# An exception lets its one include pass, not another of the same file, and fails once unused.
clean_tree
printf '#include "viewmodels/vm.h"\n' > "$WORK/src/utils/report.cpp"
printf '# kept\nsrc/utils/report.cpp viewmodels/vm.h  # takes the rows\n' > "$WORK/allow"
"$CHECK" "$WORK" "$WORK/allow" > /dev/null 2>&1 || fail "an excepted include is refused: $("$CHECK" "$WORK" "$WORK/allow" 2>&1)"
printf '#include "viewmodels/vm.h"\n#include "viewmodels/other.h"\n' > "$WORK/src/utils/report.cpp"
if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err"; then fail "an include beside an excepted one passes"; fi
grep -q '^src/utils/report.cpp:2: #include "viewmodels/other.h"' "$WORK/err" || fail "second include not named: $(cat "$WORK/err")"
printf '#include "utils/money.h"\n' > "$WORK/src/utils/report.cpp"
if "$CHECK" "$WORK" "$WORK/allow" > /dev/null 2> "$WORK/err"; then fail "a stale exception passes"; fi
grep -qF 'src/utils/report.cpp: exception for "viewmodels/vm.h" no longer needed' "$WORK/err" || fail "stale exception not named: $(cat "$WORK/err")"

# The repository itself, with the script's own list.
"$CHECK" > /dev/null || fail "src/ has an include against the fences"
echo ok
