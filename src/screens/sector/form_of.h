#pragma once

#include "core/record_declaration.h"
#include "screens/sector/sector_form.h"
#include "viewmodels/form_record.h"
#include "viewmodels/sector_values.h"
#include "widgets/record_form_sheet.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kesoru {

// A sector form over a record: it names the record's declared form columns with its own labels,
// the kind of each field being the one the column declares. Its values are read from an `R`, what
// was typed is written into one, and its save gets that typed `R`, so a new column of the form is
// its declaration plus the line that labels it here.
//
//   static const FormOf<Patient> form{{"nom", "Nom *"}, {"sexe", "Sexe", {.choices = sexes()}}};
//   form.open(screen, options, patient, [](Patient typed) -> QCoro::Task<FormErrors> { ... });
template <class R>
class FormOf {
public:
    struct Field {
        const char* column;
        QString label;
        // The field's other settings (hint, choices, placement); its label and kind are the form's.
        // Its key is the column's, unless `options.key` names the field otherwise (a choice the
        // screen knows by a name of its own).
        RecordField options = {};
        // The value the form shows, when it is not the record's own (a day shown as a text, a price
        // with two decimals).
        std::function<Json(const R&)> shown = {};
        // The record's value of what the field holds, when the form holds it otherwise (a typed
        // price, an id chosen as a text).
        std::function<Json(const Json& held)> typed = {};
    };
    using Save = std::function<QCoro::Task<FormErrors>(R typed)>;

    // Every column must be one the record declares with a form kind: a form of another column is
    // a fault of the screen, raised when the form is built.
    FormOf(std::initializer_list<Field> fields) : FormOf(std::vector<Field>(fields)) {}
    explicit FormOf(std::vector<Field> fields) : _fields(std::move(fields)) {
        for (const Field& f : _fields)
            if (!R::declared().formKind(f.column))
                throw std::logic_error(std::string("no declared form column: ") + f.column);
    }

    std::vector<std::string> columns() const {
        std::vector<std::string> out;
        for (const Field& f : _fields) out.emplace_back(f.column);
        return out;
    }

    // The fields in the form's order, each of its column's declared kind.
    std::vector<RecordField> fields() const {
        std::vector<RecordField> out;
        for (const Field& f : _fields) {
            RecordField field = f.options;
            field.key = keyOf(f);
            field.label = f.label;
            field.kind = *R::declared().formKind(f.column);
            out.push_back(std::move(field));
        }
        return out;
    }

    // The record's values as the form holds them: a column without a value shows an empty text.
    Json values(const R& r) const {
        const Json declared = R::declared().valuesOf(r, columns());
        Json out = Json::object();
        for (const Field& f : _fields) {
            Json& value = out[keyOf(f).toStdString()];
            value = f.shown ? f.shown(r) : declared[f.column];
            if (value.is_null()) value = "";
        }
        return out;
    }

    // `base` with the form's columns written from what it holds, each read as its row reads it.
    R read(const Json& held, R base = R{}) const {
        Json values = Json::object();
        for (const Field& f : _fields) {
            const Json* value = lookup(held, keyOf(f).toStdString());
            const Json v = value ? *value : Json(nullptr);
            values[f.column] = f.typed ? f.typed(v) : v;
        }
        R::declared().readInto(base, values, columns());
        return base;
    }

    // A sheet's save that reads what was typed into `base` and hands the typed record to `save`;
    // a reading that fails fails the save, as the sheet shows it.
    RecordFormSheet::Save saving(Save save, R base = R{}) const {
        return [form = *this, save = std::move(save), base = std::move(base)](Json held) -> QCoro::Task<FormErrors> {
            R typed = form.read(held, base);
            QCoro::Task<FormErrors> pending = save(std::move(typed));
            co_return co_await std::move(pending);
        };
    }

    // The sector form over `shown`; the save gets what was typed written into `base`.
    RecordFormSheet* open(KesoruScreen* screen, const SectorFormOptions& options, const R& shown, Save save,
                          R base = R{}) const {
        return SectorForm::open(screen, options, fields(), values(shown), saving(std::move(save), std::move(base)));
    }

private:
    static QString keyOf(const Field& f) {
        return f.options.key.isEmpty() ? QString::fromLatin1(f.column) : f.options.key;
    }

    std::vector<Field> _fields;
};

namespace sector {
// A figure typed as a text: shown in its shortest form ("33.5"), none for a new record when
// `blankWhenNew`; read back by `nombreSaisi`.
template <class R>
typename FormOf<R>::Field champNombre(const char* column, QString label, RecordField options, double R::*member,
                                      bool blankWhenNew = false) {
    return {column, std::move(label), std::move(options),
            [member, blankWhenNew](const R& r) { return Json(blankWhenNew && !r.id ? QString() : texteCourt(r.*member)); },
            [](const Json& held) { return Json(nombreSaisi(texteSaisi(held))); }};
}

// The record's id of a choice held as an id's text ("" for none): none when the choice holds no id,
// or `sinon` where the record keeps a number for none (0, refused by its save).
inline Json idDuChoix(const Json& held) {
    const std::optional<int64_t> id = idChoisi(texteSaisi(held));
    return id ? Json(*id) : Json(nullptr);
}
inline Json idDuChoix(const Json& held, int64_t sinon) { return Json(idChoisi(texteSaisi(held)).value_or(sinon)); }

// A choice between ids, each entry's value the id's text, starting on `shown` (none: the entry
// whose value is ""); read back by `idDuChoix`.
template <class R>
typename FormOf<R>::Field champChoixId(const char* column, QString label, RecordField options,
                                       std::optional<int64_t> shown) {
    return {column, std::move(label), std::move(options), [shown](const R&) { return Json(texteId(shown)); },
            [](const Json& held) { return idDuChoix(held); }};
}
} // namespace sector

} // namespace kesoru
