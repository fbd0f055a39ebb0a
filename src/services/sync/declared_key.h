#pragma once

// A family's natural key as its record declares it: the parts in the key's order, each compared
// by its kind and read from the server's record under the server's name, and the row's SELECT of
// the same columns. A link is read as its row's server id; a row whose link is not on the server
// yet has no key (the server's records name that row by an id we cannot know).

#include "core/record_declaration.h"
#include "services/sync/reconciler.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesoru::sync {

template <class R>
NaturalKey declaredKey(std::string_view table) {
    const fields::RecordDeclaration<R>& d = R::declared();
    const std::string self(table);
    NaturalKey key;
    std::string columns, linksKnown;
    for (const auto& [column, kind] : d.key()) {
        const fields::Column<R>* c = d.find(column);
        std::string value = column;
        if (!c->linkedTable.empty()) {
            const std::string link = self + "." + column, parent = c->linkedTable;
            value = "(SELECT p.sync_id FROM " + parent + " p WHERE p.id = " + link + ")";
            linksKnown += " AND (" + link + " IS NULL OR EXISTS (SELECT 1 FROM " + parent + " p WHERE p.id = " + link +
                          " AND p.sync_id IS NOT NULL AND p.sync_id != ''))";
        }
        columns += (columns.empty() ? "" : ", ") + value;
        key.parts.push_back({kind, c->server ? c->server->key : column, c->keyRequired});
    }
    key.rowSql = "SELECT " + columns + " FROM " + self + " WHERE id = ?" + linksKnown;
    return key;
}

} // namespace kesoru::sync
