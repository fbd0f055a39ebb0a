#pragma once

#include "core/json.h"
#include "widgets/record_form_sheet.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

namespace kesoru {

class KesoruScreen;

struct SectorFormOptions {
    QString icon; // a Material icon name
    QString title;
    QString objectName;
    qreal heightFraction = 0.85;
    QString saveLabel = QStringLiteral("Enregistrer");
    QString busyLabel = QStringLiteral("Enregistrement...");
    // Off: the sheet follows the screen's palette (a sheet of the desk, used all day long).
    bool light = true;
};

// The form frame of the sector forms: a light bottom sheet with its handle, the icon and bold
// title, the fields, and the green save button ("Enregistrement..." with a spinner while it
// saves). A refused save shows its verdict (`sector::showVerdict`); a failed one the red
// "Erreur : " + text, the sheet staying open with what was typed.
class SectorForm {
public:
    static RecordFormSheet* open(KesoruScreen* screen, const SectorFormOptions& options, std::vector<RecordField> fields,
                                 Json values, RecordFormSheet::Save save);
    // Turns the text field `key` into a date shown as yyyy-MM-dd or "Non définie": a click opens
    // the calendar between `first` and `last` on the field's date, or on `whenNone()`; cancelling
    // leaves it. A date once set is changed, never cleared.
    static void makeDateField(RecordFormSheet* sheet, KesoruScreen* screen, const QString& key, QDate first, QDate last,
                              std::function<QDate()> whenNone);
    // A plain line under the field `key` (a note, a heading before the next one).
    static void addNote(RecordFormSheet* sheet, const QString& key, const QString& text, bool heading = false);
};

} // namespace kesoru
