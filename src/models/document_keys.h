#pragma once

// The keys an order, a delivery or a withdrawal voucher is known by, declared on its columns: its
// number (set 0, where the server keeps ours), else its day, its total and its client: the
// client's server id (set 1), else the typed-in name of a client the server does not know (set 2),
// else neither on either side (set 3). The day only: the server dates a document with its own
// clock. Which client the server knows is the sync's to work out.

#include "core/record_declaration.h"

#include <vector>

namespace kesoru::documentKey {

inline fields::KeyUse use(fields::Key kind, int set, int place, bool required) {
    return fields::KeyUse{.kind = kind, .set = set, .place = place, .required = required};
}

inline std::vector<fields::KeyUse> dayUses() {
    return {use(fields::Key::Day, 1, 1, true), use(fields::Key::Day, 2, 1, true), use(fields::Key::Day, 3, 1, true)};
}
inline std::vector<fields::KeyUse> totalUses() {
    return {use(fields::Key::Money, 1, 2, false), use(fields::Key::Money, 2, 2, false),
            use(fields::Key::Money, 3, 2, false)};
}
inline std::vector<fields::KeyUse> clientUses() {
    return {use(fields::Key::Reference, 1, 3, true), use(fields::Key::Reference, 3, 3, false)};
}
inline std::vector<fields::KeyUse> clientNameUses() {
    return {use(fields::Key::Text, 2, 3, true), use(fields::Key::Text, 3, 4, false)};
}

// A column declared with `uses`.
template <class C>
C with(C column, const std::vector<fields::KeyUse>& uses) {
    for (const fields::KeyUse& u : uses) column = column.key(u);
    return column;
}
template <class C>
C number(C column) {
    return column.requiredKey(fields::Key::Text);
}
template <class C>
C day(C column) {
    return with(column, dayUses());
}
template <class C>
C total(C column) {
    return with(column, totalUses());
}
template <class C>
C client(C column) {
    return with(column, clientUses());
}
template <class C>
C clientName(C column) {
    return with(column, clientNameUses());
}

} // namespace kesoru::documentKey
