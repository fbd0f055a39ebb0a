/*
 * Reads values of a JSON map through their text form, so numbers and numeric strings take the same
 * parsing path.
 */
#include "viewmodels/admin_values.h"

#include "core/fields.h"

namespace kesoru::admin {

QString textOf(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    return v ? fields::textFormOf(*v) : QString();
}

std::optional<int64_t> wholeOf(const Json* value) {
    if (!value) return std::nullopt;
    return parseWholeText(fields::textFormOf(*value).toStdString());
}

} // namespace kesoru::admin
