#pragma once

#include "core/json.h"
#include "viewmodels/form_errors.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace kesoru {

// One field of a form, declared once: the row map's column, its label, its editor, and whether
// it must be filled.
struct FormField {
    enum class Editor { Text, MultiLine, Money, Integer, Date, Choice };
    QString column{};
    QString label{};
    Editor editor = Editor::Text;
    bool required = false;
    QStringList choices{};                // Choice: the values offered
    QString currency = QStringLiteral("FC"); // Money
};

using FormValidator = std::function<FormErrors(const Json& row)>;

// A modal form over one row map: it shows the row's values, and on "Enregistrer" checks the
// required fields and the validator, showing each message under its field, before it answers
// with the edited row (the given row with the form's columns written over it). "Annuler" or
// closing answers nothing.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(QWidget* parent, QString title, std::vector<FormField> fields, Json row, FormValidator validator = {});
    ~FormDialog() override;

    // Opens the dialog (never exec: the event loop keeps running) and ends with the edited row,
    // or none when it was cancelled or destroyed with its parent.
    static QCoro::Task<std::optional<Json>> edit(QWidget* parent, QString title, std::vector<FormField> fields, Json row,
                                                 FormValidator validator = {});

    // The row as the editors hold it now.
    Json row() const;
    // Checks and shows the messages; true when there are none.
    bool validate();
    QString errorText(const QString& column) const;
    QWidget* editor(const QString& column) const;
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }

    // The form dialogs open now, most recent last.
    static QList<FormDialog*> openDialogs();

    static QString requiredMessage(); // "Champ requis"

protected:
    void reject() override;

private:
    struct Answer;
    struct Entry {
        FormField field;
        QWidget* editor = nullptr;
        QLabel* error = nullptr;
    };
    void _fill(const Json& row);
    bool _isEmpty(const Entry& e) const;
    void _finish(std::optional<Json> row);

    std::vector<Entry> _entries;
    Json _row;
    FormValidator _validator;
    QPushButton* _save = nullptr;
    QPushButton* _cancel = nullptr;
    std::shared_ptr<Answer> _answer;
};

} // namespace kesoru
