/*
 * Asks for one quantity in a small modal dialog and hands the result to an awaiting coroutine. The
 * dialog and the waiting code share one answer object, and the first way out, be it OK, Enter,
 * cancel, closing or destruction, settles it. The answer does not belong to the dialog alone, so
 * the wait does not depend on the dialog staying alive.
 */
#include "widgets/quantity_prompt.h"

#include "models/product.h"
#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/dialog_wait.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QLocale>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <coroutine>

namespace kesoru {

std::optional<double> lireQuantiteSaisie(const QString& text) {
    // The one reader of typed numbers: "," or "." as the decimal mark, no grouping.
    const std::optional<double> value = money::lireMontant(text);
    // "2,5" gives 2.5, while "0", "-1" and unreadable text all give nothing, which callers cannot
    // tell from a cancel.
    if (!value || *value <= 0) return std::nullopt;
    return value;
}

QuantityPromptDialog::QuantityPromptDialog(QWidget* parent, double current)
    : QDialog(parent), _answer(std::make_shared<DialogAnswer<std::optional<double>>>()) {
    setObjectName(QStringLiteral("quantityPrompt"));
    setWindowTitle(QStringLiteral("Quantité"));
    setModal(true);
    setFont(kesoruFont(14));
    const bool dark = usesDarkPaletteAt(parent);
    applyDialogLook(this, dark);
    setMinimumWidth(320);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 20, 16);
    layout->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Quantité"), this);
    title->setFont(kesoruFont(18, QFont::DemiBold));
    title->setStyleSheet(styles::textColor(pageText(dark)));
    layout->addWidget(title);

    _field = new QLineEdit(Product::formatQuantity(current), this);
    _field->setObjectName(QStringLiteral("quantityField"));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _field->selectAll();
    layout->addWidget(_field);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _ok = new QPushButton(QStringLiteral("OK"), this);
    for (QPushButton* b : {_cancel, _ok}) {
        b->setCursor(Qt::PointingHandCursor);
        // Otherwise QDialog would make one of these the default button and Enter would press it as
        // well; Enter belongs to the field's returnPressed alone.
        b->setAutoDefault(false);
        b->setStyleSheet(styles::textButton(StatusTone::Info, dark));
        row->addWidget(b);
    }
    layout->addLayout(row);

    connect(_cancel, &QPushButton::clicked, this, [this] { _finish(std::nullopt); });
    connect(_ok, &QPushButton::clicked, this, [this] { _finish(lireQuantiteSaisie(_field->text())); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { _finish(lireQuantiteSaisie(_field->text())); });
}

QuantityPromptDialog::~QuantityPromptDialog() { _answer->complete(std::nullopt); }

// Only the first call acts, since closing can arrive after a button has answered. Deletion is
// deferred because this usually runs inside a click handler of one of the dialog's own buttons.
void QuantityPromptDialog::_finish(std::optional<double> value) {
    if (_answer->done()) return;
    _answer->complete(value);
    done(value ? QDialog::Accepted : QDialog::Rejected);
    deleteLater();
}

void QuantityPromptDialog::reject() { _finish(std::nullopt); }

QuantityPromptDialog* QuantityPromptDialog::openPrompt() {
    QuantityPromptDialog* last = nullptr;
    // An answered prompt lives on until its deferred deletion, hence the check of the answer as
    // well as of visibility.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QuantityPromptDialog*>(w); d && d->isVisible() && !d->_answer->done()) last = d;
    return last;
}

QCoro::Task<std::optional<double>> promptQuantiteManuelle(QWidget* parent, double current) {
    auto* dialog = new QuantityPromptDialog(parent, current);
    // This copy keeps the answer alive in the coroutine's frame after the dialog is gone.
    std::shared_ptr<DialogAnswer<std::optional<double>>> answer = dialog->_answer;
    dialog->open();
    dialog->_field->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::optional<double>> answering = DialogAnswer<std::optional<double>>::wait(answer);
    co_return co_await answering;
}

} // namespace kesoru
