/*
 * Builds a modal form from a list of field descriptions and hands the edited row to a coroutine.
 * The constructor makes one editor and one hidden error label per field, then fills the editors
 * from the given row. Saving validates, reads the editors back over a copy of that row and
 * finishes; cancelling, closing or destroying the dialog finishes with no row. Both sides meet in
 * a shared answer that keeps its first value, so the coroutine can resume after the dialog is
 * gone. The switches over the editor kind must agree on the widget class, since they cast without
 * checking.
 */
#include "widgets/form_dialog.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <coroutine>

namespace kesoru {

// Shared between the dialog and the awaiting coroutine, which may outlive the dialog.
struct FormDialog::Answer {
    bool done = false;
    // No row once `done` is set means cancelled.
    std::optional<Json> row;
    std::coroutine_handle<> waiter;

    // The first call decides. After a save, the destructor still calls this with no row, and that
    // call must not replace the saved one.
    void complete(std::optional<Json> value) {
        if (done) return;
        done = true;
        row = std::move(value);
        // The handle is cleared as it is taken, so the coroutine resumes once. The resumption is
        // queued because this can run inside the dialog's destructor, where the awaiting code must
        // not start.
        if (auto h = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    }
};

namespace {

// Null or missing gives empty text, a string its bare content, and anything else its JSON form: 12
// gives "12", true gives "true".
QString textOf(const Json* v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return toQString(v->get<std::string>());
    return toQString(v->dump());
}

// Amounts may arrive as JSON numbers or as strings; a string is read by the money field's own
// rules, so "1250,5" gives 1250.5. Other kinds and unreadable text leave the field blank.
std::optional<double> numberOf(const Json* v) {
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) return MoneyField::parse(toQString(v->get<std::string>()));
    return std::nullopt;
}

// Points into `row`, so the result is good only while that row lives unchanged. A missing column
// gives null, which `textOf` and `numberOf` accept.
const Json* valueAt(const Json& row, const QString& column) {
    if (!row.is_object()) return nullptr;
    const auto it = row.find(column.toStdString());
    return it == row.end() ? nullptr : &*it;
}

} // namespace

QString FormDialog::requiredMessage() { return QStringLiteral("Champ requis"); }

// A row that is not an object is replaced by an empty one, so `row()` can write its columns by
// key.
FormDialog::FormDialog(QWidget* parent, QString title, std::vector<FormField> fields, Json row, FormValidator validator)
    : QDialog(parent), _row(row.is_object() ? std::move(row) : Json::object()), _validator(std::move(validator)),
      _answer(std::make_shared<Answer>()) {
    setObjectName(QStringLiteral("formDialog"));
    setWindowTitle(title);
    setModal(true);
    setFont(kesoruFont(14));
    setMinimumWidth(420);
    const bool dark = usesDarkPaletteAt(parent);
    const KesoruDesktopPalette pal(dark);
    applyDialogLook(this, dark);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 18);
    col->setSpacing(6);
    auto* heading = new QLabel(title, this);
    heading->setFont(kesoruFont(18, QFont::Bold));
    heading->setStyleSheet(styles::textColor(dark ? pal.text() : QColor(0x0F, 0x17, 0x2A)));
    col->addWidget(heading);
    col->addSpacing(8);

    for (FormField& f : fields) {
        Entry e;
        auto* label = new QLabel(f.required ? f.label + QStringLiteral(" *") : f.label, this);
        label->setFont(kesoruFont(13, QFont::Medium));
        label->setStyleSheet(styles::textColor(dark ? QColor(0xCB, 0xD5, 0xE1) : QColor(0x47, 0x55, 0x69)));
        col->addWidget(label);
        switch (f.editor) {
        case FormField::Editor::Text:
        // Integers are typed as free text; they are checked in `validate` and not while typing.
        case FormField::Editor::Integer: e.editor = new QLineEdit(this); break;
        case FormField::Editor::MultiLine: {
            auto* edit = new QPlainTextEdit(this);
            edit->setFixedHeight(84);
            e.editor = edit;
            break;
        }
        case FormField::Editor::Money: e.editor = new MoneyField(f.currency, false, this); break;
        // Starts on today, which stays when the row has no readable date.
        case FormField::Editor::Date: e.editor = new DateField(QDate::currentDate(), this); break;
        case FormField::Editor::Choice: {
            auto* box = new QComboBox(this);
            takeWheelOnlyWhenFocused(box);
            box->addItems(f.choices);
            e.editor = box;
            break;
        }
        }
        e.editor->setObjectName(f.column);
        label->setBuddy(e.editor);
        col->addWidget(e.editor);
        e.error = new QLabel(this);
        e.error->setObjectName(f.column + QStringLiteral("_error"));
        e.error->setFont(kesoruFont(12));
        e.error->setStyleSheet(styles::fieldError());
        e.error->setWordWrap(true);
        e.error->hide();
        col->addWidget(e.error);
        col->addSpacing(4);
        // Moved last, because the lines above still read the label, column and choices from `f`.
        e.field = std::move(f);
        _entries.push_back(std::move(e));
    }

    col->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setStyleSheet(styles::textButton(StatusTone::Info, dark));
    _save = new QPushButton(QStringLiteral("Enregistrer"), this);
    _save->setDefault(true);
    _save->setStyleSheet(QStringLiteral("QPushButton { background: #2E8FD6; color: white; border: none; border-radius: 10px;"
                                        " padding: 9px 18px; font-weight: 600; }"));
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    col->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, [this] { _finish(std::nullopt); });
    // A failed check leaves the dialog open with its messages shown. `this->` is needed since the
    // plain name `row` is the constructor's parameter here.
    connect(_save, &QPushButton::clicked, this, [this] {
        if (validate()) _finish(this->row());
    });
    // Needs the finished `_entries`, so it comes after the loop.
    _fill(_row);
}

// Ends the wait when the dialog goes away with its parent, without any button; after `_finish` it
// changes nothing.
FormDialog::~FormDialog() { _answer->complete(std::nullopt); }

void FormDialog::_fill(const Json& row) {
    for (Entry& e : _entries) {
        const Json* v = valueAt(row, e.field.column);
        switch (e.field.editor) {
        case FormField::Editor::Text:
        case FormField::Editor::Integer: static_cast<QLineEdit*>(e.editor)->setText(textOf(v)); break;
        case FormField::Editor::MultiLine: static_cast<QPlainTextEdit*>(e.editor)->setPlainText(textOf(v)); break;
        case FormField::Editor::Money: static_cast<MoneyField*>(e.editor)->setValue(numberOf(v)); break;
        case FormField::Editor::Date: {
            // The first ten characters keep the day and drop a time that follows it. An unreadable
            // date leaves the editor as it was.
            const QDate d = QDate::fromString(textOf(v).left(10), QStringLiteral("yyyy-MM-dd"));
            if (d.isValid()) static_cast<DateField*>(e.editor)->setDate(d);
            break;
        }
        case FormField::Editor::Choice: {
            auto* box = static_cast<QComboBox*>(e.editor);
            // A value that is not among the choices leaves the box on the entry it already shows.
            const int i = box->findText(textOf(v));
            if (i >= 0) box->setCurrentIndex(i);
            break;
        }
        }
    }
}

// Tells blank from unreadable: "abc" in a money field is not empty, so `validate` reports it as
// invalid and not as missing. A date editor always holds a date.
bool FormDialog::_isEmpty(const Entry& e) const {
    switch (e.field.editor) {
    case FormField::Editor::Text:
    case FormField::Editor::Integer: return static_cast<QLineEdit*>(e.editor)->text().trimmed().isEmpty();
    case FormField::Editor::MultiLine: return static_cast<QPlainTextEdit*>(e.editor)->toPlainText().trimmed().isEmpty();
    case FormField::Editor::Money: return static_cast<MoneyField*>(e.editor)->isEmpty();
    case FormField::Editor::Date: return false;
    case FormField::Editor::Choice: return static_cast<QComboBox*>(e.editor)->currentText().isEmpty();
    }
    return true;
}

// Starts from the given row so that columns the form does not show, such as an identifier, come
// back untouched. Blank text is written as an empty string, while a blank or unreadable integer or
// amount is written as null.
Json FormDialog::row() const {
    Json out = _row;
    for (const Entry& e : _entries) {
        const std::string key = e.field.column.toStdString();
        switch (e.field.editor) {
        case FormField::Editor::Text: out[key] = static_cast<QLineEdit*>(e.editor)->text().trimmed().toStdString(); break;
        case FormField::Editor::MultiLine:
            out[key] = static_cast<QPlainTextEdit*>(e.editor)->toPlainText().trimmed().toStdString();
            break;
        case FormField::Editor::Integer: {
            bool ok = false;
            const qlonglong n = static_cast<QLineEdit*>(e.editor)->text().trimmed().toLongLong(&ok);
            out[key] = ok ? Json(int64_t(n)) : Json();
            break;
        }
        case FormField::Editor::Money: {
            const auto v = static_cast<MoneyField*>(e.editor)->value();
            out[key] = v ? Json(*v) : Json();
            break;
        }
        case FormField::Editor::Date: out[key] = static_cast<DateField*>(e.editor)->text().toStdString(); break;
        case FormField::Editor::Choice: out[key] = static_cast<QComboBox*>(e.editor)->currentText().toStdString(); break;
        }
    }
    return out;
}

// Works in two stages: the field checks first, then the validator, which can therefore count on
// required fields being filled and numbers being readable. An optional field left blank skips the
// number checks.
bool FormDialog::validate() {
    FormErrors errors;
    for (const Entry& e : _entries) {
        if (_isEmpty(e)) {
            if (e.field.required) errors[e.field.column] = requiredMessage();
            continue;
        }
        if (e.field.editor == FormField::Editor::Money && !static_cast<MoneyField*>(e.editor)->value())
            errors[e.field.column] = QStringLiteral("Montant invalide");
        if (e.field.editor == FormField::Editor::Integer) {
            bool ok = false;
            static_cast<QLineEdit*>(e.editor)->text().trimmed().toLongLong(&ok);
            if (!ok) errors[e.field.column] = QStringLiteral("Nombre invalide");
        }
    }
    // The screen's own rules only once every field reads.
    if (errors.empty() && _validator) errors = _validator(row());
    // Goes through all entries, not just the failing ones, so messages from an earlier attempt
    // disappear. Validator errors must use the form's own columns as keys: another key finds no
    // label here, yet still makes the result false.
    for (Entry& e : _entries) {
        const auto it = errors.find(e.field.column);
        e.error->setText(it == errors.end() ? QString() : it->second);
        e.error->setVisible(it != errors.end());
    }
    return errors.empty();
}

// Visibility depends on the ancestors too, so this is empty while the dialog itself is hidden.
QString FormDialog::errorText(const QString& column) const {
    for (const Entry& e : _entries)
        if (e.field.column == column) return e.error->isVisible() ? e.error->text() : QString();
    return {};
}

QWidget* FormDialog::editor(const QString& column) const {
    for (const Entry& e : _entries)
        if (e.field.column == column) return e.editor;
    return nullptr;
}

// Escape and the window's close button reach `QDialog::reject`, so they end the form the same way
// as "Annuler".
void FormDialog::reject() { _finish(std::nullopt); }

// The answer is recorded before `done` hides the dialog and emits its signals. The result code is
// read from the recorded answer because `row` has been moved from, and because a repeated call
// must report the first outcome. Deletion is deferred since this runs inside a button's click
// signal.
void FormDialog::_finish(std::optional<Json> row) {
    _answer->complete(std::move(row));
    done(_answer->row ? QDialog::Accepted : QDialog::Rejected);
    deleteLater();
}

// Visibility leaves out dialogs that have finished but still wait for their deferred deletion.
QList<FormDialog*> FormDialog::openDialogs() {
    QList<FormDialog*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<FormDialog*>(w); d && d->isVisible()) open << d;
    return open;
}

QCoro::Task<std::optional<Json>> FormDialog::edit(QWidget* parent, QString title, std::vector<FormField> fields, Json row,
                                                  FormValidator validator) {
    auto* dialog = new FormDialog(parent, std::move(title), std::move(fields), std::move(row), std::move(validator));
    // This copy, held in the coroutine's frame, keeps the answer alive for the raw pointer in the
    // awaiter. `dialog` must not be used after the wait, as it may already be deleted.
    std::shared_ptr<Answer> answer = dialog->_answer;
    dialog->open();

    struct Awaiter {
        Answer* answer;
        // An answer given before the wait starts is returned at once; suspending then would never
        // be followed by a resumption.
        bool await_ready() const noexcept { return answer->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { answer->waiter = h; }
        std::optional<Json> await_resume() const { return answer->row; }
    };
    co_return co_await Awaiter{answer.get()};
}

} // namespace kesoru
