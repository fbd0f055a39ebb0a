/*
 * Asks for a category's name and optional description in a modal dialog and hands the trimmed
 * texts to a save callback. open() shows the dialog and returns at once, so the result comes
 * through the callback and not as a return value. Confirming checks the name, closes the dialog
 * and only then queues the callback; cancelling closes it without saving. Each dialog also enters
 * itself in a shared list, from which openDialogs() picks those on screen.
 */
#include "widgets/category_form_dialog.h"

#include "theme/kesoru_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
// The guarded pointers turn null when their dialog is deleted, and the entries stay in the list,
// so a reader has to test each one.
QList<QPointer<CategoryFormDialog>>& registry() {
    static QList<QPointer<CategoryFormDialog>> dialogs;
    return dialogs;
}
} // namespace

QString CategoryFormDialog::nameRequiredMessage() { return QStringLiteral("Veuillez entrer un nom"); }

CategoryFormDialog::CategoryFormDialog(QWidget* parent, Options options, SaveAction onSave)
    : QDialog(parent), _options(std::move(options)), _onSave(std::move(onSave)) {
    setModal(true);
    setWindowTitle(_options.title);
    setMaximumWidth(420);
    setMinimumWidth(360);
    // Closing the dialog deletes it, whether it was confirmed or cancelled, so a pointer to it
    // must not be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    // No margin at the top and sides lets the coloured header reach the edges; the body sets its
    // own 16 pixels.
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(60);
    const QColor a = _options.accent;
    // The gradient goes from the accent to the same colour at 191 of 255, about 75 % opaque. An
    // opaque accent of 46, 143, 214 gives "#ff2e8fd6" and rgba(46,143,214,191). The #header
    // selector keeps the gradient off the child widgets.
    header->setStyleSheet(QStringLiteral("#header { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, "
                                         "stop:1 rgba(%2,%3,%4,191)); border-top-left-radius: 12px; "
                                         "border-top-right-radius: 12px; }")
                              .arg(a.name(QColor::HexArgb))
                              .arg(a.red())
                              .arg(a.green())
                              .arg(a.blue()));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    auto* title = new QLabel(_options.headerIcon + QStringLiteral("  ") + _options.title);
    title->setFont(kesoruFont(18, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    headerRow->addWidget(title, 1);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("Fermer"));
    close->setStyleSheet(QStringLiteral("color: white; font-size: 20px; border: none; background: transparent;"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    layout->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 4, 16, 0);
    body->setSpacing(12);
    _name = new KesoruTextField(kesoruFieldDecoration(QStringLiteral("Ex: Alimentaire, Boissons..."),
                                                      {.fillColor = {}, .label = QStringLiteral("Nom de la catégorie *")}));
    _name->setText(_options.initialName);
    body->addWidget(_name);
    _description = new KesoruTextField(kesoruFieldDecoration(QStringLiteral("Description de la catégorie (optionnel)"),
                                                             {.fillColor = {}, .label = QStringLiteral("Description")}),
                                       nullptr, KesoruTextField::Kind::MultiLine);
    // No description shows as an empty field; _confirmPressed() turns an empty field back into
    // none.
    _description->setText(_options.initialDescription.value_or(QString()));
    body->addWidget(_description);

    auto* buttons = new QHBoxLayout;
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm = new QPushButton(QStringLiteral("✓ ") + _options.confirmLabel);
    _confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                           "padding: 8px 14px; font-weight: bold; }")
                                .arg(a.name(QColor::HexArgb)));
    connect(_confirm, &QPushButton::clicked, this, &CategoryFormDialog::_confirmPressed);
    // The stretches 1 and 2 give the confirm button the larger share of the row.
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_confirm, 2);
    body->addLayout(buttons);
    layout->addLayout(body);
    registry().append(QPointer<CategoryFormDialog>(this));
}

// The returned pointer is good only until the dialog closes.
CategoryFormDialog* CategoryFormDialog::open(QWidget* parent, Options options, SaveAction onSave) {
    auto* dialog = new CategoryFormDialog(parent, std::move(options), std::move(onSave));
    // Qualified because this class's own open() hides the one of QDialog.
    dialog->QDialog::open();
    dialog->_name->editor()->setFocus();
    return dialog;
}

// A closed dialog can live on until the event loop deletes it, hence the visibility test besides
// the null test.
QList<CategoryFormDialog*> CategoryFormDialog::openDialogs() {
    QList<CategoryFormDialog*> out;
    for (const auto& d : registry())
        if (d && d->isVisible()) out.append(d.data());
    return out;
}

void CategoryFormDialog::_confirmPressed() {
    // "  Boissons " is saved as "Boissons".
    const QString name = _name->text().trimmed();
    // A name of blanks would be saved empty.
    if (name.isEmpty()) {
        // The dialog stays open and the callback is still in place, so the user can correct the
        // name and confirm again.
        _name->setErrorText(nameRequiredMessage());
        return;
    }
    // Clears the error a previous attempt may have left.
    _name->setErrorText({});
    const QString text = _description->text().trimmed();
    const std::optional<QString> description = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // Taken out of the dialog before it closes, so the save does not depend on a member of a
    // dialog about to be deleted.
    SaveAction save = std::move(_onSave);
    accept();
    // Runs from the event loop, after this handler has returned. The context is qApp because a
    // timer tied to the dialog would be dropped with it; the lambda holds its own copies of the
    // name and description.
    if (save) QTimer::singleShot(0, qApp, [save, name, description] { save(name, description); });
}

// Fills the whole dialog with white whatever the palette; the header is a child and paints over
// it.
void CategoryFormDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

} // namespace kesoru
