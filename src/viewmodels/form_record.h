#pragma once

#include "core/date_time.h"
#include "core/record_declaration.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kesoru::sector {

// The text of one value of a form: empty for none, an integer's digits.
inline QString texteSaisi(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<int64_t>());
    return QString::fromStdString(value.dump());
}

// A stored figure as an edit form starts with it: its shortest text ("2.5", "33.5", "13").
QString texteCourt(double value);
// A figure typed in a form ("33,5" is 33.5), as its record holds it: not a number when it does
// not read, each save deciding what that stands for (refused rather than stored as a zero).
double nombreSaisi(const QString& text);
// A figure typed in a form, "," read as ".": none when it does not read.
std::optional<double> lireNombre(const QString& text);

// A day a form holds ("yyyy-MM-dd") as a record's date-time holds it, at its midnight; `sinon`
// when the form holds none.
inline Json jourSaisi(const Json& held, const DateTime& sinon) {
    const std::optional<DateTime> jour = DateTime::parse(texteSaisi(held));
    return Json((jour ? *jour : sinon).toIso());
}

// How a form stores a text left empty: as an empty text, or as none.
enum class TexteVide { Vide, Aucun };

// The record a form saves: `stored` (a new record when none) with the record's form columns taken
// from `typed`, tidied as every sector form stores them: a text trimmed, one left empty stored as
// `vide` says; a choice left empty stored as none, or as the column's default. Numbers, even
// typed in a text field, and whatever else the form hands over typed, are kept as they are.
template <class R>
R depuisFormulaire(const std::optional<R>& stored, const R& typed, TexteVide vide = TexteVide::Vide) {
    const fields::RecordDeclaration<R>& declared = R::declared();
    const std::vector<std::string> columns = declared.formColumns();
    Json values = declared.valuesOf(typed, columns);
    for (const std::string& name : columns) {
        Json& value = values[name];
        const fields::Column<R>& column = *declared.find(name);
        switch (*column.form) {
        case FieldKind::Text:
        case FieldKind::MultiLine: {
            if (!column.text) break; // a number typed in a text field (a price, a capacity)
            const QString text = texteSaisi(value).trimmed();
            if (text.isEmpty()) value = vide == TexteVide::Vide ? Json("") : Json(nullptr);
            else value = text.toStdString();
            break;
        }
        case FieldKind::Choice:
            if (value.is_string() && value.get_ref<const std::string&>().empty()) value = nullptr;
            break;
        default: break;
        }
    }
    R out = stored.value_or(R{});
    declared.readInto(out, values, columns);
    return out;
}

} // namespace kesoru::sector
