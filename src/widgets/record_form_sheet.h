#pragma once

#include "core/field_kind.h"
#include "core/json.h"
#include "viewmodels/form_errors.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kesoru {

template <typename T>
class DialogAnswer;

class BottomSheet;
class BusyButton;
class KesoruScreen;

// One field of a record form, declared once: its key in the values, its label, its kind, and
// whether it must be filled.
struct RecordField {
    using Kind = FieldKind;
    QString key{};
    QString label{};
    Kind kind = Kind::Text;
    bool required = false;
    QString hint{}; // a placeholder; under a Toggle, a line of its own
    std::vector<std::pair<QString, QString>> choices{}; // Choice: (value, label)
    QString currency = QStringLiteral("FC");              // Money: the suffix
    bool allowNegative = false;                          // Money, Integer
    // ClientSearch: the clients matching what is typed.
    std::function<std::vector<Json>(const QString& typed)> clientSearch{};
    // Text: typed behind dots (a password) and read exactly as typed, spaces kept.
    bool secret = false;
    // The message of an empty required field; empty: "Champ requis".
    QString requiredText{};
    // Text: read exactly as typed, blanks kept, so a field of blanks counts as filled (the
    // viewmodel trims what it stores).
    bool asTyped = false;
    // Laid out beside the field declared before it, sharing its row (first and last names).
    bool besidePrevious = false;
    // Date: the days it can take (an invalid bound: none) and the form it is shown in; its value
    // stays "yyyy-MM-dd". Its hint is the calendar's help text.
    QDate minDate{};
    QDate maxDate{};
    QString dateDisplayFormat{};
    // A secret field with an eye at its end that shows or hides what is typed (struck while hidden).
    bool reveal = false;
};

// The value a field's text gives, or the message shown under it. Shared by every form, so
// "2,5" reads 2.5 everywhere.
struct FieldReading {
    Json value;      // null when empty
    QString message; // empty when the text is acceptable
};
FieldReading readFieldText(RecordField::Kind kind, const QString& text, bool required, bool allowNegative = false);

// The fields of a form with their editors, each with its error line under it, and the save
// button. Values go in and out as one map keyed by the fields' keys: money and quantities as
// reals, integers as integers, dates "yyyy-MM-dd", times "HH:mm", toggles as booleans, a choice
// as its value, a picked client as its map (else the typed text), a photo as its file path.
class RecordForm : public QWidget {
    Q_OBJECT
public:
    RecordForm(std::vector<RecordField> fields, const Json& values, QString saveLabel, bool dark, QWidget* parent = nullptr);

    // The values as the editors hold them (unreadable texts are null).
    Json values() const;
    // Reads every field and shows its message; none when one is refused.
    std::optional<Json> read();
    // The viewmodel's verdict, each message under its field (one of no field above the button).
    void showErrors(const FormErrors& errors);
    void clearErrors();
    QString errorText(const QString& key) const; // the message under the field, or its general one for ""

    void setValue(const QString& key, const Json& value);
    void setFieldVisible(const QString& key, bool visible);
    QWidget* editor(const QString& key) const;
    QLabel* label(const QString& key) const;
    const std::vector<RecordField>& fields() const { return _fields; }
    // A widget of the screen's own below the fields (a cart, a product list).
    void addSection(QWidget* widget);
    // A widget of the screen's own above the fields (whom the record is for, a balance).
    void addHeader(QWidget* widget);
    // A widget of the screen's own right under a field and its error line (what the typed value
    // allows, a choice drawn its own way).
    void addBelow(const QString& key, QWidget* widget);
    // The field's text exactly as typed, for a screen whose rule reads it otherwise than the kit.
    QString text(const QString& key) const;
    // A text button beside the save, answering `cancelRequested`.
    QPushButton* addCancelButton(const QString& label);
    BusyButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }
    // Takes the save and cancel row out of the form, for a container that keeps it in view under
    // the scrolled fields.
    QWidget* detachButtons();
    bool isDark() const { return _dark; }
    // Restyles the form for the other palette (a form embedded in a page that changes palette).
    void setDark(bool dark);

    static QString requiredMessage(); // "Champ requis"

signals:
    void valueChanged(const QString& key);
    void saveRequested();
    void cancelRequested();

private:
    struct Entry {
        QLabel* label = nullptr;
        QWidget* editor = nullptr;
        QLabel* error = nullptr;
        QLabel* hint = nullptr; // Toggle: its hint, under it
        Json picked; // ClientSearch: the client picked
    };
    QWidget* _makeEditor(const RecordField& field, Entry& entry);
    QString _textOf(size_t i) const;
    int _indexOf(const QString& key) const;

    std::vector<RecordField> _fields;
    std::vector<Entry> _entries;
    bool _dark;
    QVBoxLayout* _column = nullptr;
    QVBoxLayout* _header = nullptr;
    QVBoxLayout* _sections = nullptr;
    QLabel* _general = nullptr;
    QHBoxLayout* _buttons = nullptr;
    QWidget* _buttonBar = nullptr;
    BusyButton* _save = nullptr;
    QPushButton* _cancel = nullptr;
};

// A record form opened over a screen, in the screen's palette: the bottom sheet at a given height,
// or a dialog in the desktop layout. "Enregistrer" reads the fields, then runs the save once through the screen's
// `run` (the button busy meanwhile, a second press sending nothing); the save answers the
// viewmodel's `FormErrors`: empty closes the form, otherwise each message shows under its field.
class RecordFormSheet : public QObject {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<FormErrors>(Json values)>;
    struct Options {
        QString title;
        QString objectName = QStringLiteral("recordFormSheet");
        QString saveLabel = QStringLiteral("Enregistrer");
        qreal heightFraction = 0.9;
        // Shown (red snack bar) with the failure's text when the save throws.
        QString failureText = QStringLiteral("Erreur : ");
        // Dialog at the desktop width; off: always the sheet.
        bool dialogOnDesktop = true;
        // Empty: no cancel button (the sheet's ✕, the dialog's window close and Escape remain).
        QString cancelLabel{};
        // Light whatever the screen's palette (forms that keep light colours in the dark layout).
        bool light = false;
    };

    // Opens at once; the object lives as long as the form is open.
    static RecordFormSheet* open(KesoruScreen* screen, Options options, std::vector<RecordField> fields, Json values,
                                 Save save);
    ~RecordFormSheet() override;

    RecordForm* form() const { return _form; }
    BusyButton* saveButton() const;
    bool isDialog() const { return _dialog != nullptr; }
    QWidget* container() const; // the sheet or the dialog
    // Presses "Enregistrer".
    void submit();
    void close();
    // Ends with the saved values, or none when the form was closed without a save.
    QCoro::Task<std::optional<Json>> result();
    int saves() const { return _saves; } // saves started

    // The form open now (the latest), or null.
    static RecordFormSheet* openForm();

signals:
    void saved(const Json& values);
    // The save answered messages: they show under their fields, the form stays open.
    void refused(const FormErrors& errors);

private:
    RecordFormSheet(KesoruScreen* screen, Options options);
    void _finish(std::optional<Json> values);

    QPointer<KesoruScreen> _screen;
    Options _options;
    Save _save;
    RecordForm* _form = nullptr;
    BottomSheet* _sheet = nullptr;
    QWidget* _dialog = nullptr;
    bool _busy = false;
    bool _saveHeldOff = false; // the save button disabled by the running save, given back after
    int _saves = 0;
    std::shared_ptr<DialogAnswer<std::optional<Json>>> _answer;
};

} // namespace kesoru
