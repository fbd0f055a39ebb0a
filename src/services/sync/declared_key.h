#pragma once

// A family's natural key as its record declares it: the parts in the key's order, each compared
// by its kind and read from the server's record under the server's name, and the row's SELECT of
// the same columns. A link is read as its row's server id; a row whose link is not on the server
// yet has no key (the server's records name that row by an id we cannot know). A part whose row
// value is worked out rather than held (a receipt's total over its lines) takes the family's SQL.

#include "core/record_declaration.h"
#include "services/sync/reconciler.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesoru::sync {

// A key part worked out rather than held: the SQL that reads its row value over the row of
// `table`, how the server's record gives it where no field of the record holds it, and the
// record's field where that is not the column's server word.
struct WorkedOutPart {
    std::string rowSql;
    std::function<Json(const Json& record)> record{};
    std::string field{};
};
// By column name.
using WorkedOut = std::map<std::string, WorkedOutPart, std::less<>>;

// One of the record's keys (`set`, see `fields::KeyUse`).
template <class R>
NaturalKey declaredKey(std::string_view table, int set = 0, const WorkedOut& workedOut = {}) {
    const fields::RecordDeclaration<R>& d = R::declared();
    const std::string self(table);
    NaturalKey key;
    std::string columns, linksKnown;
    for (const auto& [c, use] : d.keyParts(set)) {
        std::string value = c->name;
        const auto given = workedOut.find(c->name);
        if (given != workedOut.end()) {
            value = given->second.rowSql;
        } else if (!c->linkedTable.empty()) {
            const std::string link = self + "." + c->name, parent = c->linkedTable;
            value = "(SELECT p.sync_id FROM " + parent + " p WHERE p.id = " + link + ")";
            linksKnown += std::string(linksKnown.empty() ? "" : " AND ") + "(" + link +
                          " IS NULL OR EXISTS (SELECT 1 FROM " + parent + " p WHERE p.id = " + link +
                          " AND p.sync_id IS NOT NULL AND p.sync_id != ''))";
        }
        columns += (columns.empty() ? "" : ", ") + value;
        KeyPart& part = key.parts.emplace_back(
            KeyPart{use->kind, c->server ? c->server->key : c->name, use->required, use->otherwise});
        if (given != workedOut.end()) {
            part.read = given->second.record;
            if (!given->second.field.empty()) part.field = given->second.field;
        }
    }
    key.rowSql = "SELECT " + columns + " FROM " + self + " WHERE id = ?" + (linksKnown.empty() ? "" : " AND " + linksKnown);
    if (!linksKnown.empty()) key.linkAwaitedSql = "SELECT 1 FROM " + self + " WHERE id = ? AND NOT (" + linksKnown + ")";
    return key;
}

// Every key the record declares, in the order a row tries them.
template <class R>
std::vector<NaturalKey> declaredKeys(std::string_view table) {
    std::vector<NaturalKey> keys;
    for (int set : R::declared().keySets()) keys.push_back(declaredKey<R>(table, set));
    return keys;
}

} // namespace kesoru::sync
