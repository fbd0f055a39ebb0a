/*
 * Opens a record sheet with the look shared by the sector screens, and adjusts it once open.
 * `open` builds the sheet, gives it an icon and title header, and ties its save button and
 * refusals to the screen. `makeDateField` and `addNote` then work on the returned sheet, finding a
 * field by its key, so they come after `open`. A date field stays a plain line edit holding
 * yyyy-MM-dd text, and an event filter puts the calendar in front of it.
 */
#include "screens/sector/sector_form.h"

#include "screens/sector/sector_list.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/screen_run.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace kesoru {

namespace {

// Opens the calendar on a click of the read-only field.
class DateClick : public QObject {
public:
    // The edit is the filter's parent, so the filter is deleted with the field it watches.
    DateClick(QLineEdit* edit, KesoruScreen* screen, QDate first, QDate last, std::function<QDate()> whenNone)
        : QObject(edit), _edit(edit), _screen(screen), _first(first), _last(last), _whenNone(std::move(whenNone)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _edit && event->type() == QEvent::MouseButtonRelease) {
            // The text is the only store of the date. "2024-03-05" opens the calendar on that day;
            // "" or "2024-02-30" does not parse, so `whenNone` gives the day.
            const QDate shown = QDate::fromString(_edit->text(), QStringLiteral("yyyy-MM-dd"));
            const QDate initial = shown.isValid() ? shown : _whenNone();
            // The callback captures the edit itself rather than this filter, and the run is tied
            // to that edit as well as to the screen.
            runFor(*_screen, _edit, DatePickerDialog::pick(_screen, _first, _last, initial), QString(),
                   [edit = _edit](std::optional<QDate> picked) {
                       // Leaving the calendar without a choice gives no date and keeps the text as
                       // it was. The format must match the one parsed on the next click.
                       if (picked) edit->setText(picked->toString(QStringLiteral("yyyy-MM-dd")));
                   });
            // The release is consumed here, so the line edit does not handle it too.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* _edit;
    KesoruScreen* _screen; // outlives the field: the form stands over it
    QDate _first;
    QDate _last;
    std::function<QDate()> _whenNone;
};

} // namespace

RecordFormSheet* SectorForm::open(KesoruScreen* screen, const SectorFormOptions& options,
                                      std::vector<RecordField> fields, Json values, RecordFormSheet::Save save) {
    // Only text fields are marked; the other kinds keep the setting they came with.
    for (RecordField& f : fields) f.asTyped = f.kind == RecordField::Kind::Text; // the viewmodel trims and checks
    // The sheet's own title is left empty because the header added below carries it, next to the
    // icon.
    RecordFormSheet* sheet = RecordFormSheet::open(screen,
                                                   {.title = QString(),
                                                    .objectName = options.objectName,
                                                    .saveLabel = options.saveLabel,
                                                    .heightFraction = options.heightFraction,
                                                    .dialogOnDesktop = false},
                                                   std::move(fields), std::move(values), std::move(save));
    RecordForm* form = sheet->form();
    const KesoruDesktopPalette pal(form->isDark());
    auto* header = new QWidget(form);
    header->setObjectName(QStringLiteral("sectorFormHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 6);
    auto* icon = new QLabel(header);
    icon->setPixmap(materialIconPixmap(options.icon, pal.accent(), 26, form->devicePixelRatioF()));
    row->addWidget(icon);
    auto* title = new QLabel(options.title, header);
    title->setObjectName(QStringLiteral("sectorFormTitle"));
    // Plain text shows a title containing "<" or "&" as written instead of reading it as markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(kesoruFont(18, QFont::Bold));
    title->setStyleSheet(styles::sectionTitle(form->isDark()));
    row->addWidget(title, 1);
    form->addHeader(header);

    BusyButton* button = sheet->saveButton();
    button->setStyleSheet(styles::primaryButton(StatusTone::Success));
    // Both labels are copied because `options` is a reference to the caller's object, while the
    // connection lasts as long as the button.
    const QString label = options.saveLabel;
    const QString busyLabel = options.busyLabel;
    QObject::connect(button, &BusyButton::busyChanged, button, [button, label, busyLabel](bool busy) {
        button->setText(busy ? busyLabel : label);
    });
    // The screen is the connection's context, so a refusal is no longer delivered once the screen
    // is destroyed. The verdict is shown on the screen, not by the sheet.
    QObject::connect(sheet, &RecordFormSheet::refused, screen,
                     [screen](const FormErrors& errors) { sector::showVerdict(screen, errors); });
    return sheet;
}

// Turns the text field `key` into a date chosen from `first` to `last`. `whenNone` is called at
// each click that finds no valid date, so what it captures must live as long as the field.
void SectorForm::makeDateField(RecordFormSheet* sheet, KesoruScreen* screen, const QString& key, QDate first,
                                   QDate last, std::function<QDate()> whenNone) {
    auto* edit = qobject_cast<QLineEdit*>(sheet->form()->editor(key));
    // An unknown key, or a field whose editor is not a line edit, is left as it is.
    if (!edit) return;
    // Typing is shut off so that new text comes from the calendar, in the format the filter reads
    // back.
    edit->setReadOnly(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->installEventFilter(new DateClick(edit, screen, first, last, std::move(whenNone)));
}

// Places a wrapped note under the field `key`: a bold section title when `heading` is set,
// otherwise small muted text. The colours are taken from the form's theme at the time of the call.
void SectorForm::addNote(RecordFormSheet* sheet, const QString& key, const QString& text, bool heading) {
    RecordForm* form = sheet->form();
    auto* note = new QLabel(text, form);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    if (heading) {
        note->setFont(kesoruFont(14, QFont::Bold));
        note->setStyleSheet(styles::sectionTitle(form->isDark()));
    } else {
        note->setStyleSheet(styles::mutedText(form->isDark()) + QStringLiteral(" font-size: 11px;"));
    }
    form->addBelow(key, note);
}

} // namespace kesoru
