/*
 * Converts single JSON values and statement texts into the types records hold, and record values
 * back into JSON. Strict readers raise a ConversionError with an empty key, which the field table
 * replaces with the field's own; lenient ones turn unreadable text into none or a default. A cell
 * that has a memo sends its text through it, so repeated column values reuse a string or date
 * already made.
 */
#include "core/fields.h"

#include <cmath>

namespace kesoru::fields {

void fail(std::string reason) { throw ConversionError("", std::move(reason)); }

QString Cell::string() const {
    if (memo) return memo->stringOf(text);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<DateTime> Cell::date() const {
    if (memo) return memo->dateOf(text);
    return DateTime::parse(text);
}

QString TextMemo::stringOf(std::string_view text) {
    // After 32 misses without one repeat, texts are converted directly; a single repeat keeps the
    // memo in use for good.
    if (!repeated && misses >= kMissesBeforeGivingUp) return QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Most rows repeat the text of the row before.
    if (last < used && bytes[last] == text) {
        repeated = true;
        return strings[last];
    }
    for (size_t i = 0; i < used; ++i) {
        if (bytes[i] == text) {
            repeated = true;
            last = i;
            return strings[i];
        }
    }
    ++misses;
    // Slots fill in order and are then overwritten in turn, so a fifth distinct text replaces the
    // first.
    const size_t at = used < kSize ? used++ : next;
    next = (at + 1) % kSize;
    last = at;
    bytes[at].assign(text);
    strings[at] = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return strings[at];
}

std::optional<DateTime> TextMemo::dateOf(std::string_view text) {
    if (!dateRepeated && dateMisses >= kMissesBeforeGivingUp) return DateTime::parse(text);
    // Before the first parse `dateText` holds nothing read from a row, so it must not count as a
    // match. An unreadable text is remembered too, as none.
    if (dateMisses > 0 && dateText == text) {
        dateRepeated = true;
        return date;
    }
    ++dateMisses;
    dateText.assign(text);
    date = DateTime::parse(text);
    return date;
}

const char* kindName(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "booléen";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "entier";
    case Json::value_t::number_float: return "réel";
    case Json::value_t::string: return "texte";
    case Json::value_t::array: return "liste";
    case Json::value_t::object: return "objet";
    default: return "valeur";
    }
}

template <>
int64_t exact<int64_t>(const Json& v) {
    // Unsigned values also pass is_number_integer, so they are handled first; one above INT64_MAX
    // would otherwise turn negative.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(INT64_MAX)) fail("entier hors limites");
        return int64_t(u);
    }
    if (!v.is_number_integer()) fail(std::string("entier attendu, reçu ") + kindName(v));
    return v.get<int64_t>();
}

template <>
double exact<double>(const Json& v) {
    if (!v.is_number_float()) fail(std::string("réel attendu, reçu ") + kindName(v));
    return v.get<double>();
}

template <>
QString exact<QString>(const Json& v) {
    if (!v.is_string()) fail(std::string("texte attendu, reçu ") + kindName(v));
    return QString::fromStdString(v.get_ref<const std::string&>());
}

template <>
bool exact<bool>(const Json& v) {
    if (!v.is_boolean()) fail(std::string("booléen attendu, reçu ") + kindName(v));
    return v.get<bool>();
}

template <>
DateTime exact<DateTime>(const Json& v) {
    if (!v.is_string()) fail(std::string("date-heure attendue, reçu ") + kindName(v));
    const auto d = DateTime::parse(std::string_view(v.get_ref<const std::string&>()));
    if (!d) fail("date-heure illisible: " + v.get<std::string>());
    return *d;
}

template <>
Json exact<Json>(const Json& v) {
    return v;
}

std::optional<DateTime> lenientDateTimeValue(const Json* v) {
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(std::string("date-heure attendue, reçu ") + kindName(*v));
    // Only unreadable text gives none here; a value of another kind has already raised an error.
    return DateTime::parse(std::string_view(v->get_ref<const std::string&>()));
}

bool flagWhenOne(const Json* v) {
    // Compared as a real, so 1 and 1.0 both count. JSON true is not a number and gives false.
    return v && v->is_number() && v->get<double>() == 1.0;
}

QString textFormOf(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get_ref<const std::string&>());
    // Other kinds take their JSON form: the number 12 becomes "12".
    return QString::fromStdString(v.dump());
}

std::optional<int64_t> intOrNumericTextValue(const Json& v) {
    // Reals are refused even when whole, so 3.0 raises an error; the strict reader adds the upper
    // limit check.
    if (v.is_number_integer()) return exact<int64_t>(v);
    if (v.is_string()) return parseWholeText(v.get_ref<const std::string&>());
    fail(std::string("entier ou texte numérique attendu, reçu ") + kindName(v));
}

std::optional<double> numberOrNumericTextValue(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return parseDecimalText(v.get_ref<const std::string&>());
    fail(std::string("nombre ou texte numérique attendu, reçu ") + kindName(v));
}

QString joinedNames(const Json& map, std::string_view first, std::string_view last) {
    const auto part = [&map](std::string_view key) {
        const Json* v = lookup(map, key);
        return v ? textFormOf(*v) : QString();
    };
    // Trimming removes the joining blank when one name is missing.
    return (part(first) + QLatin1Char(' ') + part(last)).trimmed();
}

bool flagFromNumberOrTextValue(const Json* v) {
    if (!v) return false;
    // Text that does not parse counts as 0, hence false.
    if (v->is_string()) return parseWholeText(v->get_ref<const std::string&>()).value_or(0) == 1;
    return flagWhenOne(v);
}

Json valueOf(int64_t v) { return Json(v); }
Json valueOf(int v) { return Json(int64_t(v)); }
Json valueOf(double v) { return Json(v); }
// Written as a number because flagWhenOne would read a JSON true back as false.
Json valueOf(bool v) { return Json(int64_t(v ? 1 : 0)); }
Json valueOf(const QString& v) { return Json(v.toStdString()); }
// Local values carry no zone mark and UTC ones end in "Z", so parsing the text restores the same
// flag.
Json valueOf(const DateTime& v) { return Json(v.toIsoString()); }
Json valueOf(const Json& v) { return v; }
Json dateOnlyOf(const DateTime& v) { return Json(v.toDateOnlyString()); }
Json dateOnlyOf(const std::optional<DateTime>& v) { return v ? dateOnlyOf(*v) : Json(nullptr); }

} // namespace kesoru::fields
