/*
 * Builds an entry form from a list of field descriptions and runs it in a bottom sheet or a
 * desktop dialog until it is saved or closed. Values come in as JSON, live as text or state in the
 * editors, and are read back through one set of parsing rules when the save is pressed. Valid
 * values go to the caller's save operation: errors it returns are shown on the fields and the form
 * stays open, while none of them ends the form. The outcome is settled once in a shared answer
 * that callers can await, and the form object belongs to its container and dies with it.
 */
#include "widgets/record_form_sheet.h"

#include "core/log.h"
#include "theme/busy_button.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "utils/money_format.h"
#include "widgets/bottom_sheet.h"
#include "widgets/client_search_field.h"
#include "widgets/dialog_wait.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_screen.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace kesoru {

using Kind = RecordField::Kind;

// ---- reading ----------------------------------------------------------------------------

FieldReading readFieldText(Kind kind, const QString& text, bool required, bool allowNegative) {
    // Outer blanks never count, and text made only of blanks is empty: a null value, with a
    // message only when the field is required. Every rule below can therefore assume some text.
    const QString t = text.trimmed();
    if (t.isEmpty()) return {Json(), required ? RecordForm::requiredMessage() : QString()};
    switch (kind) {
    case Kind::Money: {
        const std::optional<double> v = money::lireMontant(t);
        if (!v) return {Json(), QStringLiteral("Montant invalide")};
        // Zero passes; only an amount below it needs allowNegative.
        if (*v < 0 && !allowNegative) return {Json(), QStringLiteral("Le montant ne peut pas être négatif")};
        return {Json(*v), {}};
    }
    case Kind::Quantity: {
        const std::optional<double> v = money::lireMontant(t);
        if (!v) return {Json(), QStringLiteral("Quantité invalide")};
        // Written as a negated comparison so that a NaN, which compares false with everything,
        // would be refused too.
        if (!(*v > 0)) return {Json(), QStringLiteral("La quantité doit être supérieure à 0")};
        return {Json(*v), {}};
    }
    case Kind::Integer: {
        const std::optional<double> v = money::lireMontant(t);
        // "12,5" is refused because truncating gives 12, which differs from 12.5, while "12,0"
        // passes as 12. The bound stays under 2^53, about 9.007e15, up to which a double holds
        // every whole number exactly, so the cast below neither rounds nor overflows.
        if (!v || std::trunc(*v) != *v || std::fabs(*v) > 9e15) return {Json(), QStringLiteral("Nombre entier invalide")};
        if (*v < 0 && !allowNegative) return {Json(), QStringLiteral("Le nombre ne peut pas être négatif")};
        return {Json(int64_t(*v)), {}};
    }
    case Kind::Date: {
        // Expects the fixed form that _textOf writes, not the format shown on screen; the accepted
        // text is passed on unchanged.
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) return {Json(), QStringLiteral("Date invalide")};
        return {Json(t.toStdString()), {}};
    }
    case Kind::Time: {
        const QTime h = QTime::fromString(t, QStringLiteral("HH:mm"));
        if (!h.isValid()) return {Json(), QStringLiteral("Heure invalide")};
        return {Json(t.toStdString()), {}};
    }
    // Free text, choices, photo paths and a client name typed without picking one come back as
    // trimmed strings.
    default: return {Json(t.toStdString()), {}};
    }
}

// ---- form -------------------------------------------------------------------------------

namespace {
// Turns a stored value into what an editor would hold. Null, booleans, arrays and objects give
// empty text; setValue handles toggles and picked clients from the JSON itself.
QString textOfJson(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<int64_t>());
    // Six decimals are written, then cut back: 12.5 goes "12.500000", "12.5", "12,5". The loop
    // stops once the point is gone, so 10.0 ends as "10" and does not lose its own zero.
    if (v.is_number()) {
        // As typed in a field: a comma, no trailing zeros.
        QString s = QString::number(v.get<double>(), 'f', 6);
        while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
        return s.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return {};
}

// Returns a reference, so the result must not outlive `values`; a missing key, or values that are
// no object, gives a shared null instead.
const Json& valueAt(const Json& values, const QString& key) {
    static const Json null;
    if (!values.is_object()) return null;
    const auto it = values.find(key.toStdString());
    return it == values.end() ? null : *it;
}

QString clientName(const Json& client) {
    auto s = [&](const char* k) {
        const auto it = client.find(k);
        return it != client.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    // Trimming removes the joining blank when one of the two names is missing or is not a string.
    return (s("first_name") + QLatin1Char(' ') + s("last_name")).trimmed();
}
} // namespace

QString RecordForm::requiredMessage() { return QStringLiteral("Champ requis"); }

// Builds every widget once, top to bottom: header slot, fields, sections, general error line,
// buttons, spare height. Later additions go into the slots left for them, so this order is what
// places them. Each field gets an entry at the same index as its description, and other methods
// rely on the two vectors staying parallel.
RecordForm::RecordForm(std::vector<RecordField> fields, const Json& values, QString saveLabel, bool dark, QWidget* parent)
    : QWidget(parent), _fields(std::move(fields)), _dark(dark) {
    setObjectName(QStringLiteral("recordForm"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    _header = new QVBoxLayout;
    _header->setSpacing(6);
    _column->addLayout(_header);
    // Sized before any editor is made: _makeEditor works out a field's index from the address of
    // its entry, which holds only if the vector no longer grows.
    _entries.resize(_fields.size());
    QHBoxLayout* row = nullptr; // the row of fields side by side being filled
    for (size_t i = 0; i < _fields.size(); ++i) {
        const RecordField& f = _fields[i];
        Entry& e = _entries[i];
        const bool nextBeside = i + 1 < _fields.size() && _fields[i + 1].besidePrevious;
        QVBoxLayout* into = _column;
        // A row starts at a field whose successor sits beside it and lasts as long as fields ask
        // to sit beside the previous one. With A, B beside A, then C, A opens the row, B reuses it
        // and C clears it.
        if (!(f.besidePrevious && row)) row = nextBeside ? new QHBoxLayout : nullptr;
        if (row) {
            // The count check covers a first field marked as beside a previous one: its row is new
            // and still has to be added to the column.
            if (!f.besidePrevious || row->count() == 0) {
                row->setSpacing(12);
                _column->addLayout(row);
            }
            into = new QVBoxLayout;
            into->setSpacing(4);
            row->addLayout(into, 1);
        }
        // A toggle carries its text in the checkbox, so its label stays null and label() gives
        // null for it.
        if (f.kind != Kind::Toggle) {
            e.label = new QLabel(f.label + (f.required ? QStringLiteral(" *") : QString()), this);
            e.label->setObjectName(QStringLiteral("label_") + f.key);
            e.label->setFont(kesoruFont(13, QFont::DemiBold));
            into->addWidget(e.label);
        }
        e.editor = _makeEditor(f, e);
        e.editor->setObjectName(QStringLiteral("field_") + f.key);
        into->addWidget(e.editor);
        if (f.kind == Kind::Toggle && !f.hint.isEmpty()) {
            e.hint = new QLabel(f.hint, this);
            e.hint->setObjectName(QStringLiteral("hint_") + f.key);
            e.hint->setFont(kesoruFont(12));
            e.hint->setWordWrap(true);
            into->addWidget(e.hint);
        }
        e.error = new QLabel(this);
        e.error->setObjectName(QStringLiteral("error_") + f.key);
        e.error->setFont(kesoruFont(12));
        e.error->setStyleSheet(styles::fieldError());
        e.error->setWordWrap(true);
        e.error->hide();
        into->addWidget(e.error);
        // Side by side, a field showing its message keeps its neighbour at the top.
        if (into != _column) into->setAlignment(Qt::AlignTop);
        // The gap comes after the last field of a row, not between fields that share one.
        if (!nextBeside) _column->addSpacing(6);
        // Values go through setValue, as later changes do. The change signals this sets off come
        // during construction, before an owner can connect to the form.
        setValue(f.key, valueAt(values, f.key));
    }
    _sections = new QVBoxLayout;
    _sections->setSpacing(8);
    _column->addLayout(_sections);
    _general = new QLabel(this);
    _general->setObjectName(QStringLiteral("formError"));
    _general->setStyleSheet(styles::fieldError());
    _general->setWordWrap(true);
    _general->hide();
    _column->addWidget(_general);
    _save = new BusyButton(saveLabel, this);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setCursor(Qt::PointingHandCursor);
    _save->setStyleSheet(styles::primaryButton());
    _save->setMinimumHeight(44);
    connect(_save, &QPushButton::clicked, this, &RecordForm::saveRequested);
    _column->addSpacing(6);
    _buttonBar = new QWidget(this);
    _buttonBar->setObjectName(QStringLiteral("formButtons"));
    _buttons = new QHBoxLayout(_buttonBar);
    _buttons->setContentsMargins(0, 0, 0, 0);
    _buttons->setSpacing(8);
    _buttons->addWidget(_save, 1);
    _column->addWidget(_buttonBar);
    // Spare height goes below the save, not between the fields.
    _column->addStretch(1);
    // Comes last because it looks up the money suffixes, photo paths and photo buttons by object
    // name, so they must exist by now.
    setDark(dark);
}

// Hands the button bar to the caller, who must put it in a layout of its own, as it has no parent
// afterwards. The save and cancel presses still reach the form, since the connections belong to
// the objects and not to the layout.
QWidget* RecordForm::detachButtons() {
    _column->removeWidget(_buttonBar);
    _buttonBar->setParent(nullptr);
    return _buttonBar;
}

// Can be called again at any time to switch the look. The colours set on single labels below win
// over the general QLabel rule, because Qt prefers a widget's own style sheet to one inherited
// from its parents.
void RecordForm::setDark(bool dark) {
    _dark = dark;
    // Dark, the texts and tables a form's own parts hold (a section title, a list of lines) take
    // the form's look too.
    setStyleSheet(styles::fieldEditor(dark) +
                  QStringLiteral(" QCheckBox { %1 }").arg(styles::textColor(KesoruDesktopPalette(dark).text())) +
                  (dark ? QStringLiteral(" QLabel { %1 }").arg(styles::textColor(KesoruDesktopPalette(true).text())) + darkSurfaceViews()
                        : QString()));
    for (const Entry& e : _entries) {
        if (e.label) e.label->setStyleSheet(styles::textColor(fieldLabel(dark)));
        if (e.hint) e.hint->setStyleSheet(styles::mutedText(dark));
    }
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("moneySuffix"))) l->setStyleSheet(styles::mutedText(dark));
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("photoPath"))) l->setStyleSheet(styles::mutedText(dark));
    for (QPushButton* b : findChildren<QPushButton*>(QStringLiteral("photoButton"))) b->setStyleSheet(styles::actionButton(dark));
    // Reached through the member rather than by a search of children, so it is still found after
    // detachButtons has moved it out of the form.
    if (_cancel) _cancel->setStyleSheet(styles::textButton(StatusTone::Neutral, dark));
}

void RecordForm::addHeader(QWidget* widget) {
    _header->addWidget(widget);
    widget->show(); // the form may be on screen already
    // Only the first header widget adds the gap. Index 0 of the column is the header layout, so
    // index 1 puts the space between it and the first field; a form without a header has none.
    if (_header->count() == 1) _column->insertSpacing(1, 6);
}

// A form has at most one cancel button: a second call only changes its text and returns the same
// button.
QPushButton* RecordForm::addCancelButton(const QString& label) {
    if (_cancel) {
        _cancel->setText(label);
        return _cancel;
    }
    _cancel = new QPushButton(label, this);
    _cancel->setObjectName(QStringLiteral("cancelButton"));
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setMinimumHeight(44);
    _cancel->setStyleSheet(styles::textButton(StatusTone::Neutral, _dark));
    connect(_cancel, &QPushButton::clicked, this, &RecordForm::cancelRequested);
    // Index 0 puts it before the save, which keeps the stretch and takes the remaining width.
    _buttons->insertWidget(0, _cancel);
    // Added to a sheet already on screen, it shows now, not at the next turn of the event loop.
    _cancel->show();
    return _cancel;
}

// Creates the widget that holds a field's value and reports its changes under the field's key.
// _textOf and setValue cast the editor back according to its kind, so the type returned here has
// to match what they expect; a new kind needs a case in all three unless it uses a plain
// QLineEdit.
QWidget* RecordForm::_makeEditor(const RecordField& f, Entry& e) {
    const QString key = f.key;
    // The key is captured by value because the handlers run long after this call has returned.
    auto changed = [this, key] { emit valueChanged(key); };
    switch (f.kind) {
    case Kind::MultiLine: {
        auto* edit = new QPlainTextEdit(this);
        edit->setPlaceholderText(f.hint);
        edit->setFixedHeight(84);
        connect(edit, &QPlainTextEdit::textChanged, this, changed);
        return edit;
    }
    case Kind::Money: {
        // The editor of an amount is the box around field and currency, so hiding it hides both.
        // Readers look for the QLineEdit inside, which must stay the only one.
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("moneyEdit"));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setPlaceholderText(f.hint.isEmpty() ? QStringLiteral("0") : f.hint);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row->addWidget(edit, 1);
        auto* suffix = new QLabel(f.currency, box);
        suffix->setObjectName(QStringLiteral("moneySuffix"));
        suffix->setFont(kesoruFont(14, QFont::DemiBold));
        row->addWidget(suffix);
        connect(edit, &QLineEdit::textChanged, this, changed);
        return box;
    }
    case Kind::Date: {
        // A date editor always holds a date, so the field is never empty: without a stored value
        // it keeps today, moved into the allowed range by the limits set below.
        auto* edit = new QDateEdit(QDate::currentDate(), this);
        takeWheelOnlyWhenFocused(edit);
        edit->setDisplayFormat(f.dateDisplayFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd") : f.dateDisplayFormat);
        // Must precede the use of calendarWidget() below, which Qt provides only when the popup is
        // enabled.
        edit->setCalendarPopup(true);
        // Out of its range a day cannot be typed nor picked.
        if (f.minDate.isValid()) edit->setMinimumDate(f.minDate);
        if (f.maxDate.isValid()) edit->setMaximumDate(f.maxDate);
        if (!f.hint.isEmpty()) {
            edit->setToolTip(f.hint);
            edit->calendarWidget()->setWindowTitle(f.hint);
        }
        connect(edit, &QDateEdit::dateChanged, this, changed);
        return edit;
    }
    case Kind::Time: {
        auto* edit = new QTimeEdit(QTime(8, 0), this);
        takeWheelOnlyWhenFocused(edit);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        connect(edit, &QTimeEdit::timeChanged, this, changed);
        return edit;
    }
    case Kind::Choice: {
        auto* combo = new QComboBox(this);
        takeWheelOnlyWhenFocused(combo);
        // The value is stored as item data behind the visible label, and _textOf returns that
        // value. Items are added before the signal is connected, so the selection of the first one
        // is not reported as a change.
        for (const auto& [value, label] : f.choices) combo->addItem(label, value);
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
        return combo;
    }
    case Kind::ClientSearch: {
        auto* field = new ClientSearchField(f.hint.isEmpty() ? QStringLiteral("Nom, téléphone...") : f.hint, this);
        // The handlers keep an index and look the entry up when they run, instead of holding on to
        // a reference from this call.
        const size_t i = size_t(&e - _entries.data());
        auto search = f.clientSearch;
        connect(field, &ClientSearchField::textEdited, this, [this, i, field, search, changed](const QString& typed) {
            _entries[i].picked = Json(); // typing again drops the client picked
            if (search) field->setSuggestions(search(typed));
            changed();
        });
        connect(field, &ClientSearchField::picked, this, [this, i, changed](const Json& client) {
            _entries[i].picked = client;
            changed();
        });
        return field;
    }
    case Kind::Toggle: {
        auto* box = new QCheckBox(f.label, this);
        box->setFont(kesoruFont(14));
        connect(box, &QCheckBox::toggled, this, changed);
        return box;
    }
    case Kind::Photo: {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // This label is the field's storage as well as its display: _textOf reads the path from it
        // and setValue writes it.
        auto* path = new QLabel(box);
        path->setObjectName(QStringLiteral("photoPath"));
        auto* pick = new QPushButton(QStringLiteral("Choisir une photo"), box);
        pick->setObjectName(QStringLiteral("photoButton"));
        row->addWidget(pick);
        row->addWidget(path, 1);
        connect(pick, &QPushButton::clicked, this, [this, path, changed] {
            const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choisir une photo"), QString(),
                                                              QStringLiteral("Images (*.png *.jpg *.jpeg)"));
            // A cancelled file dialog returns an empty name and must not wipe the photo already
            // chosen.
            if (file.isEmpty()) return;
            path->setText(file);
            changed();
        });
        return box;
    }
    case Kind::Text:
    case Kind::Quantity:
    case Kind::Integer: break;
    }
    // Quantities and integers are typed in a plain field, which accepts any character; wrong input
    // is refused only when readFieldText parses it.
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(f.hint);
    if (f.secret) edit->setEchoMode(QLineEdit::Password);
    if (f.secret && f.reveal) {
        QAction* eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("revealSecret"));
        // The echo mode is the only record of whether the secret shows. The icon and tooltip are
        // derived from it, once now and again after each switch.
        const auto show = [this, edit, eye] {
            const bool hidden = edit->echoMode() == QLineEdit::Password;
            eye->setIcon(kesoruIcon(hidden ? KesoruIcon::EyeOff : KesoruIcon::Eye, KesoruDesktopPalette(_dark).mutedText()));
            eye->setToolTip(hidden ? QStringLiteral("Afficher le mot de passe") : QStringLiteral("Masquer le mot de passe"));
        };
        show();
        connect(eye, &QAction::triggered, edit, [edit, show] {
            edit->setEchoMode(edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            show();
        });
    }
    // A hint for on-screen keyboards only; it does not restrict what a hardware keyboard can type.
    if (f.kind != Kind::Text) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(edit, &QLineEdit::textChanged, this, changed);
    return edit;
}

// With a repeated key the first field answers. Callers must handle -1, which stands for an unknown
// key.
int RecordForm::_indexOf(const QString& key) const {
    for (size_t i = 0; i < _fields.size(); ++i)
        if (_fields[i].key == key) return int(i);
    return -1;
}

QWidget* RecordForm::editor(const QString& key) const {
    const int i = _indexOf(key);
    return i < 0 ? nullptr : _entries[size_t(i)].editor;
}

QLabel* RecordForm::label(const QString& key) const {
    const int i = _indexOf(key);
    return i < 0 ? nullptr : _entries[size_t(i)].label;
}

// Gives the text readFieldText expects. Dates and times use the fixed forms it parses, whatever
// the display format, and a choice gives its stored value rather than its label. A toggle has no
// text and is read by values() instead.
QString RecordForm::_textOf(size_t i) const {
    QWidget* w = _entries[i].editor;
    switch (_fields[i].kind) {
    case Kind::MultiLine: return static_cast<QPlainTextEdit*>(w)->toPlainText();
    case Kind::Money: return w->findChild<QLineEdit*>()->text();
    case Kind::Date: return static_cast<QDateEdit*>(w)->date().toString(QStringLiteral("yyyy-MM-dd"));
    case Kind::Time: return static_cast<QTimeEdit*>(w)->time().toString(QStringLiteral("HH:mm"));
    case Kind::Choice: return static_cast<QComboBox*>(w)->currentData().toString();
    case Kind::ClientSearch: return static_cast<ClientSearchField*>(w)->field()->text();
    case Kind::Photo: return w->findChild<QLabel*>(QStringLiteral("photoPath"))->text();
    case Kind::Toggle: return {};
    default: return static_cast<QLineEdit*>(w)->text();
    }
}

// Reads the form as it stands, without showing errors: a field that is empty or cannot be parsed
// becomes null, and hidden fields are included too. A client field gives the whole object when one
// was picked, otherwise the typed name.
Json RecordForm::values() const {
    Json out = Json::object();
    for (size_t i = 0; i < _fields.size(); ++i) {
        const RecordField& f = _fields[i];
        const std::string key = f.key.toStdString();
        if (f.kind == Kind::Toggle) {
            out[key] = static_cast<QCheckBox*>(_entries[i].editor)->isChecked();
        } else if (f.kind == Kind::ClientSearch && _entries[i].picked.is_object()) {
            out[key] = _entries[i].picked;
        } else if (f.secret || f.asTyped) {
            out[key] = _textOf(i).toStdString();
        } else {
            out[key] = readFieldText(f.kind, _textOf(i), false, f.allowNegative).value;
        }
    }
    return out;
}

// Checks every visible field before answering, so that all errors show together. With an error it
// marks the fields and returns nothing; otherwise the result comes from values().
std::optional<Json> RecordForm::read() {
    clearErrors();
    FormErrors errors;
    for (size_t i = 0; i < _fields.size(); ++i) {
        const RecordField& f = _fields[i];
        // Hidden fields are not checked, since the user could not correct them. isVisibleTo asks
        // about the field within the form, so it also works while the form itself is not on
        // screen.
        if (f.kind == Kind::Toggle || !_entries[i].editor->isVisibleTo(this)) continue;
        // A picked client satisfies the field whatever its text is.
        if (f.kind == Kind::ClientSearch && _entries[i].picked.is_object()) continue;
        // An asTyped field is only tested for being empty, without trimming, so a single blank
        // counts as filled in.
        const FieldReading r = f.asTyped ? FieldReading{Json(), f.required && _textOf(i).isEmpty() ? requiredMessage() : QString()}
                                         : readFieldText(f.kind, _textOf(i), f.required, f.allowNegative);
        // The field's own wording replaces only the message for a missing value; a format error
        // such as an invalid amount keeps its text.
        if (!r.message.isEmpty())
            errors[f.key] = r.message == requiredMessage() && !f.requiredText.isEmpty() ? f.requiredText : r.message;
    }
    if (!errors.empty()) {
        showErrors(errors);
        return std::nullopt;
    }
    return values();
}

void RecordForm::clearErrors() {
    for (Entry& e : _entries) {
        e.error->clear();
        e.error->hide();
    }
    _general->clear();
    _general->hide();
}

// Replaces all earlier messages. A key matching no field goes to the general line above the
// buttons, so errors from the save operation that concern no single field are still seen; several
// are joined one per line.
void RecordForm::showErrors(const FormErrors& errors) {
    clearErrors();
    QStringList general;
    for (const auto& [key, message] : errors) {
        const int i = _indexOf(key);
        if (i < 0) {
            general << message;
            continue;
        }
        _entries[size_t(i)].error->setText(message);
        _entries[size_t(i)].error->show();
    }
    _general->setText(general.join(QLatin1Char('\n')));
    _general->setVisible(!general.isEmpty());
}

QString RecordForm::errorText(const QString& key) const {
    // An empty key asks for the general message rather than that of a field.
    if (key.isEmpty()) return _general->text();
    const int i = _indexOf(key);
    return i < 0 ? QString() : _entries[size_t(i)].error->text();
}

// What happens to an unusable value depends on the kind. Text-like fields are emptied, a toggle is
// unchecked by anything but a JSON true, while a date, time or choice keeps what it shows because
// it has no empty state to go to.
void RecordForm::setValue(const QString& key, const Json& value) {
    const int i = _indexOf(key);
    if (i < 0) return;
    Entry& e = _entries[size_t(i)];
    const RecordField& f = _fields[size_t(i)];
    const QString text = textOfJson(value);
    switch (f.kind) {
    case Kind::MultiLine: static_cast<QPlainTextEdit*>(e.editor)->setPlainText(text); break;
    case Kind::Money: e.editor->findChild<QLineEdit*>()->setText(text); break;
    case Kind::Date:
        if (const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd")); d.isValid())
            static_cast<QDateEdit*>(e.editor)->setDate(d);
        break;
    case Kind::Time:
        if (const QTime t = QTime::fromString(text, QStringLiteral("HH:mm")); t.isValid())
            static_cast<QTimeEdit*>(e.editor)->setTime(t);
        break;
    case Kind::Choice: {
        auto* combo = static_cast<QComboBox*>(e.editor);
        // Searches the stored values, not the labels; a value outside the choices leaves the
        // current selection.
        const int at = combo->findData(text);
        if (at >= 0) combo->setCurrentIndex(at);
        break;
    }
    case Kind::ClientSearch:
        // An object counts as a picked client and its name is shown; a plain string is only text,
        // and any earlier pick is forgotten.
        e.picked = value.is_object() ? value : Json();
        static_cast<ClientSearchField*>(e.editor)->setText(value.is_object() ? clientName(value) : text);
        break;
    case Kind::Toggle: static_cast<QCheckBox*>(e.editor)->setChecked(value.is_boolean() && value.get<bool>()); break;
    case Kind::Photo: e.editor->findChild<QLabel*>(QStringLiteral("photoPath"))->setText(text); break;
    default: static_cast<QLineEdit*>(e.editor)->setText(text); break;
    }
}

// Hiding also takes the field out of the checks in read(), but its value stays in the editor and
// in values(). An error message hidden here does not return when the field is shown again.
void RecordForm::setFieldVisible(const QString& key, bool visible) {
    const int i = _indexOf(key);
    if (i < 0) return;
    Entry& e = _entries[size_t(i)];
    if (e.label) e.label->setVisible(visible);
    if (e.hint) e.hint->setVisible(visible);
    e.editor->setVisible(visible);
    if (!visible) e.error->hide();
}

void RecordForm::addSection(QWidget* widget) { _sections->addWidget(widget); }

void RecordForm::addBelow(const QString& key, QWidget* widget) {
    const int i = _indexOf(key);
    // An unknown key does not lose the widget; it joins the sections after the last field.
    if (i < 0) {
        addSection(widget);
        return;
    }
    // After the field's error line and anything placed under it already.
    int at = _column->indexOf(_entries[size_t(i)].error) + 1;
    while (at < _column->count() && _column->itemAt(at)->widget() && _column->itemAt(at)->widget()->property("belowField") == key)
        ++at;
    // The tag lets the next call for the same key step past this widget, so that additions keep
    // the order in which they were made.
    widget->setProperty("belowField", key);
    widget->setParent(this);
    _column->insertWidget(at, widget);
    widget->show();
}

QString RecordForm::text(const QString& key) const {
    const int i = _indexOf(key);
    return i < 0 ? QString() : _textOf(size_t(i));
}


// ---- sheet ------------------------------------------------------------------------------

namespace {
// Open forms in the order they were opened. Guarded pointers let a destroyed form read as null,
// and the list is created on first use.
QList<QPointer<RecordFormSheet>>& openForms() {
    static QList<QPointer<RecordFormSheet>> list;
    return list;
}

// The dialog face: the same form in a window of its own, at desktop width.
class FormWindow : public QDialog {
public:
    FormWindow(QWidget* parent, std::function<void()> onClose) : QDialog(parent), _onClose(std::move(onClose)) {}

protected:
    // Escape and the window's close button both arrive here. The callback is taken out before it
    // is called, so it runs at most once even if closing leads back here.
    void reject() override {
        QDialog::reject();
        if (auto f = std::exchange(_onClose, {})) f();
    }

private:
    std::function<void()> _onClose;
};
} // namespace

// Starts without a parent; open() gives it one as soon as the container exists.
RecordFormSheet::RecordFormSheet(KesoruScreen* screen, Options options)
    : QObject(nullptr), _screen(screen), _options(std::move(options)), _answer(std::make_shared<DialogAnswer<std::optional<Json>>>()) {}

// Builds the form, puts it in a dialog or a bottom sheet and returns at once, without waiting for
// the user. The caller follows it through the signals or result() and does not delete it.
RecordFormSheet* RecordFormSheet::open(KesoruScreen* screen, Options options, std::vector<RecordField> fields, Json values,
                                       Save save) {
    auto* self = new RecordFormSheet(screen, std::move(options));
    self->_save = std::move(save);
    // The dialog needs both the option and a desktop layout; otherwise, or without a screen, the
    // bottom sheet is used.
    const bool dialog = self->_options.dialogOnDesktop && screen && screen->isDesktopLayout();
    // The form follows the screen's palette; its surface is opaque (the page is dimmed behind a
    // sheet, and a dialog is a window of its own).
    const bool dark = !self->_options.light && screen && screen->usesDarkPalette();
    const QString surface = styleColor(dark ? KesoruDesktopPalette(true).panel() : QColor(Qt::white));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    self->_form = new RecordForm(std::move(fields), values, self->_options.saveLabel, dark);
    if (!self->_options.cancelLabel.isEmpty()) self->_form->addCancelButton(self->_options.cancelLabel);
    scroll->setWidget(self->_form);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; } #recordForm { background: %1; }").arg(surface));
    if (dialog) {
        auto* window = new FormWindow(screen, [self] { self->_finish(std::nullopt); });
        window->setObjectName(self->_options.objectName);
        window->setWindowTitle(self->_options.title);
        applySurfacePalette(window, dark);
        window->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(surface));
        // The height follows the screen's window up to 760: with a fraction of 0.5, a window 1000
        // high gives 500 and one 2000 high gives 760 rather than 1000.
        window->resize(560, std::min(int(screen->window()->height() * self->_options.heightFraction), 760));
        auto* col = new QVBoxLayout(window);
        col->setContentsMargins(22, 18, 22, 18);
        auto* title = makeSectionTitle(self->_options.title, window, dark);
        title->setFont(kesoruFont(20, QFont::Bold));
        col->addWidget(title);
        col->addWidget(scroll, 1);
        // The save stays in view under the fields, however far they scroll.
        col->addSpacing(8);
        col->addWidget(self->_form->detachButtons());
        self->_dialog = window;
        // The container owns this object, so destroying the container, for example together with
        // its screen, also runs the destructor here and settles the answer.
        self->setParent(window);
        window->open();
    } else {
        auto* sheet = new BottomSheet(screen, self->_options.heightFraction);
        sheet->setObjectName(self->_options.objectName);
        sheet->setTitle(self->_options.title, true);
        sheet->body()->addWidget(scroll, 1);
        sheet->body()->addWidget(self->_form->detachButtons());
        // Covers a sheet dismissed by the user. When the dismissal follows a save, the answer is
        // already given and _finish ignores this call.
        connect(sheet, &BottomSheet::finished, self, [self](int) { self->_finish(std::nullopt); });
        self->_sheet = sheet;
        self->setParent(sheet);
        sheet->open();
        sheet->setDark(dark);
    }
    connect(self->_form, &RecordForm::saveRequested, self, &RecordFormSheet::submit);
    connect(self->_form, &RecordForm::cancelRequested, self, &RecordFormSheet::close);
    openForms().append(self);
    return self;
}

RecordFormSheet::~RecordFormSheet() {
    openForms().removeAll(this);
    // A form destroyed while still open answers with nothing, so that code awaiting result() does
    // not wait forever.
    _answer->complete(std::nullopt);
}

// The most recently opened form still without an answer, or null. Walking backwards finds the
// latest first, and answered forms are passed over because they stay in the list until destroyed.
RecordFormSheet* RecordFormSheet::openForm() {
    auto& list = openForms();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it && !(*it)->_answer->done()) return *it;
    return nullptr;
}

BusyButton* RecordFormSheet::saveButton() const { return _form->saveButton(); }

// Null once the form has finished, as _finish clears both pointers.
QWidget* RecordFormSheet::container() const { return _dialog ? _dialog : static_cast<QWidget*>(_sheet); }

// Runs one save at a time. A press is ignored during a save, after the form has answered, or when
// the screen is gone. Without a save operation the valid values are the answer at once.
void RecordFormSheet::submit() {
    if (_busy || _answer->done() || !_screen) return;
    const std::optional<Json> values = _form->read();
    if (!values) return;
    if (!_save) {
        _finish(values);
        return;
    }
    _busy = true;
    ++_saves;
    saveButton()->setBusy(true);
    // Disabled as well as busy: an operation bound to the button that ends before the save does
    // (the save still refreshing the screen) must not offer the press again meanwhile.
    _saveHeldOff = saveButton()->isEnabled();
    // Only a button that was enabled is disabled here and noted for enabling again, so one that
    // something else had disabled stays that way after the save.
    if (_saveHeldOff) saveButton()->setEnabled(false);
    QPointer<RecordFormSheet> self(this);
    // A copy taken now, so the answer and the saved signal carry what was sent even if the user
    // edits the fields during the save.
    const Json sent = *values;
    _screen->run(
        _save(sent), _options.failureText,
        [self, sent](FormErrors errors) {
            // The form can be destroyed while the save runs; the callbacks then have nothing to
            // update. An empty set of errors means success.
            if (!self) return;
            if (!errors.empty()) {
                self->_form->showErrors(errors);
                if (!self->_answer->done()) emit self->refused(errors); // closed meanwhile: no one to tell
                return;
            }
            // Has no effect when the user closed the form during the save, because closing has
            // already answered with nothing.
            self->_finish(sent);
        },
        [self] {
            if (!self) return;
            self->_busy = false;
            // After an answer the container is going away, so the button is restored only on a
            // form that stays open, as after a refused save.
            if (self->_answer->done()) return;
            self->saveButton()->setBusy(false);
            if (std::exchange(self->_saveHeldOff, false)) self->saveButton()->setEnabled(true);
        });
}

// The single way out for saving, cancelling and closing: the first call decides and later ones
// return at once. The answer is given before the signal and the dismissal, so a handler or a
// closing container that leads back here finds it done.
void RecordFormSheet::_finish(std::optional<Json> values) {
    if (_answer->done()) return;
    const bool ok = values.has_value();
    // Copied first because the values are moved into the answer on the next line, while the saved
    // signal still needs them.
    const Json copy = ok ? *values : Json();
    _answer->complete(std::move(values));
    if (ok) emit saved(copy);
    if (_sheet) {
        // The member is cleared before the sheet is dismissed, so container() no longer hands out
        // a sheet that is closing. The isOpen check covers a call that came from the sheet having
        // closed by itself.
        BottomSheet* sheet = std::exchange(_sheet, nullptr);
        if (sheet->isOpen()) sheet->dismiss();
    }
    if (_dialog) {
        QWidget* d = std::exchange(_dialog, nullptr);
        d->hide();
        // Deferred because this may be running inside the dialog's own reject() or a handler of
        // one of its buttons.
        d->deleteLater();
    }
}

void RecordFormSheet::close() { _finish(std::nullopt); }

// Waits for the values sent, or nothing when the form was closed. Nothing of this object is read
// after the wait, so the form may be destroyed before the caller resumes.
QCoro::Task<std::optional<Json>> RecordFormSheet::result() {
    QCoro::Task<std::optional<Json>> answering = DialogAnswer<std::optional<Json>>::wait(_answer);
    co_return co_await answering;
}

} // namespace kesoru
