#pragma once

namespace kesoru {

// How a form shows and reads one field of a record. A record's declaration names it beside the
// column, so a form and the row agree on what a field holds.
enum class FieldKind { Text, MultiLine, Money, Quantity, Integer, Date, Time, Choice, ClientSearch, Toggle, Photo };

} // namespace kesoru
