#!/usr/bin/env bash
# Keeps the layers of src/ apart: reads every #include "…" of src/ and fails, naming file and
# line, on one against the order below or on a module's screens reaching into another module.
#
#   check-fences.sh [ROOT [EXCEPTIONS]]
#
# ROOT defaults to the repository; EXCEPTIONS, a file of lines as in the list below, replaces
# the list (the self-test uses it).
#
# The rules:
# - A file of src/<layer>/ includes its own layer or a lower one:
#     core < models < services < utils, providers < documents < viewmodels < theme < widgets < screens < app
#   utils and providers stand side by side and include neither each other. documents (the printed
#   and PDF documents of each sector) take records or structs of their own, never a view model's rows.
#   kesoru_core (core to viewmodels) never links the widget modules; kesoru_ui (theme to app) does.
# - A file of src/screens/<module>/ includes, of the screens, only its own module's folder and
#   the shared folders (screens/sector/). src/app may include any screen.
# - An include names a layer folder of src/ ("core/…", "widgets/…"); a bare "file.h" is refused.
# - An exception is one file and one include, with why it stays; one that no longer occurs fails,
#   so the list only shrinks.
set -euo pipefail

ROOT="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# file include  # why it stays
read -r -d '' EXCEPTIONS_BUILTIN <<'EOF' || true
EOF

EXCEPTIONS="$EXCEPTIONS_BUILTIN"
if [[ $# -ge 2 ]]; then EXCEPTIONS="$(cat "$2")"; fi

cd "$ROOT"
[[ -d src ]] || { echo "check-fences: no src/ under $ROOT" >&2; exit 2; }

# Every quoted include as "file:line:include".
includes="$(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src \
    | sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2:\3/' \
    | sort -t: -k1,1 -k2,2n || true)"

awk -v exceptions="$EXCEPTIONS" '
BEGIN {
    split("core:0 models:1 services:2 utils:3 providers:3 documents:4 viewmodels:5 theme:6 widgets:7 screens:8 app:9", pairs, " ")
    for (i in pairs) { split(pairs[i], kv, ":"); rank[kv[1]] = kv[2] + 0 }
    order = "core < models < services < utils, providers < documents < viewmodels < theme < widgets < screens < app"
    shared["sector"] = 1
    n = split(exceptions, lines, "\n")
    for (i = 1; i <= n; i++) {
        line = lines[i]
        sub(/#.*/, "", line)
        if (split(line, f, " ") < 2) continue
        allowed[f[1] " " f[2]] = 1
    }
    bad = 0
}
NF == 0 { next }
{
    # file:line:include (the include holds no colon)
    first = index($0, ":"); file = substr($0, 1, first - 1); rest = substr($0, first + 1)
    second = index(rest, ":"); lineno = substr(rest, 1, second - 1); inc = substr(rest, second + 1)
    split(file, fp, "/"); from = fp[2]
    split(inc, ip, "/"); to = (inc ~ /\//) ? ip[1] : ""
    why = ""
    if (!(from in rank)) why = "the file stands in no layer folder of src/"
    else if (!(to in rank)) why = "names no layer folder of src/"
    else if (to != from && rank[to] > rank[from]) why = from " may not include " to ", a layer above it"
    else if (to != from && rank[to] == rank[from]) why = from " may not include " to ", a layer beside it"
    else if (from == "screens" && to == "screens" && fp[3] != ip[2] && !(ip[2] in shared) && inc ~ /^screens\/[^\/]+\//)
        why = "screens/" fp[3] " may include of the screens only its own folder and screens/sector"
    if (why == "") next
    key = file " " inc
    if (key in allowed) { used[key] = 1; next }
    printf "%s:%s: #include \"%s\": %s\n", file, lineno, inc, why > "/dev/stderr"
    bad = 1
}
END {
    for (key in allowed) {
        if (key in used) continue
        split(key, k, " ")
        printf "%s: exception for \"%s\" no longer needed: remove it from the list\n", k[1], k[2] > "/dev/stderr"
        bad = 1
    }
    if (bad) print "layer order: " order > "/dev/stderr"
    exit bad
}' <<< "$includes"
