#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kesoru {

class KesoruTextField;

// The creation and edit dialog of a category: a name (required, blanks alone refused) and a
// description. The save action gets the trimmed name and the trimmed description (none when
// empty) once the dialog has closed; the dialog does not wait for it.
class CategoryFormDialog : public QDialog {
    Q_OBJECT
public:
    using SaveAction = std::function<void(QString name, std::optional<QString> description)>;
    struct Options {
        QString title;
        QString headerIcon; // an emoji
        QColor accent;
        QString confirmLabel;
        QString initialName{};
        std::optional<QString> initialDescription{};
    };

    CategoryFormDialog(QWidget* parent, Options options, SaveAction onSave);
    // Opens it (never exec: the event loop keeps running).
    static CategoryFormDialog* open(QWidget* parent, Options options, SaveAction onSave);
    static QList<CategoryFormDialog*> openDialogs();

    KesoruTextField* nameField() const { return _name; }
    KesoruTextField* descriptionField() const { return _description; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }
    QString title() const { return _options.title; }
    static QString nameRequiredMessage(); // "Veuillez entrer un nom"

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _confirmPressed();

    Options _options;
    SaveAction _onSave;
    KesoruTextField* _name = nullptr;
    KesoruTextField* _description = nullptr;
    QPushButton* _confirm = nullptr;
    QPushButton* _cancel = nullptr;
};

} // namespace kesoru
