#pragma once

namespace kesoru::fields {

// How a column's values are compared when a create sent without an answer is looked for among
// the server's records (the natural key). A record declares it on its column; a family's
// reconciler compares its parts by it.
enum class Key {
    None,      // no part of the key
    Text,      // trimmed, inner spaces collapsed, case and accents aside
    Number,    // as a number ("5000", 5000 and 5000.0 are one), to the millionth
    Money,     // as a number, to the cent
    Day,       // the date, whatever the time or the form it is written in
    Month,     // the year and month ("2025-03")
    DateTime,  // to the second
    Reference, // an id: 12, "12" and 12.0 are one
};

} // namespace kesoru::fields
