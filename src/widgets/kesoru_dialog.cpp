/*
 * Turns a question into a modal dialog and the user's choice into the result of a coroutine. ask()
 * builds the dialog, takes a share of its answer object, opens the dialog and waits on that
 * object. A button click or a dismissal goes through _answer(), which completes the answer, closes
 * the window and schedules its deletion. Because the answer is shared, it outlives the dialog that
 * fills it.
 */
#include "widgets/kesoru_dialog.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/dialog_wait.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <coroutine>

namespace kesoru {

namespace {
QString filled(StatusTone tone) {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                          " padding: 9px 18px; font-weight: 600; }"
                          "QPushButton:hover { background: %2; }")
        .arg(styleColor(toneSolid(tone)), styleColor(toneHover(tone)));
}

// Only Text follows the palette; the two filled styles take their background from the tone alone
// and ignore `dark`.
QString buttonStyle(KesoruDialogButton::Style style, bool dark) {
    switch (style) {
    case KesoruDialogButton::Style::Primary:
        return filled(StatusTone::Info);
    case KesoruDialogButton::Style::Destructive:
        return filled(StatusTone::Danger);
    case KesoruDialogButton::Style::Text:
        break;
    }
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 10px;"
                          " padding: 9px 16px; font-weight: 600; }"
                          "QPushButton:hover { background: %2; }")
        .arg(styleColor(toneColors(StatusTone::Info, dark).text), styleColor(toneColors(StatusTone::Info, dark).tint));
}
} // namespace

KesoruDialog::KesoruDialog(QWidget* parent, KesoruDialogContent content)
    : QDialog(parent), _content(std::move(content)), _result(std::make_shared<DialogAnswer<int>>()) {
    setObjectName(QStringLiteral("kesoruDialog"));
    setWindowTitle(_content.title);
    setModal(true);
    setFont(kesoruFont(14));
    // In the look of the screen it asks over.
    const bool dark = usesDarkPaletteAt(parent);
    const KesoruDesktopPalette pal(dark);
    // `dark` comes from the nearest screen at or above the parent; with no parent, or none inside
    // a screen, the dialog is light.
    applyDialogLook(this, dark);
    setMinimumWidth(380);
    setMaximumWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 20, 16);
    layout->setSpacing(14);
    auto* title = new QLabel(_content.title, this);
    title->setObjectName(QStringLiteral("kesoruDialogTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(kesoruFont(18, QFont::DemiBold));
    title->setStyleSheet(styles::textColor(pageText(dark)));
    layout->addWidget(title);
    auto* text = new QLabel(_content.text, this);
    text->setObjectName(QStringLiteral("kesoruDialogText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kesoruFont(14));
    text->setStyleSheet(styles::textColor(dialogText(dark)));
    layout->addWidget(text);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (int i = 0; i < _content.buttons.size(); ++i) {
        auto* b = new QPushButton(_content.buttons[i].text, this);
        b->setCursor(Qt::PointingHandCursor);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one the user did not pick.
        b->setAutoDefault(false);
        b->setStyleSheet(buttonStyle(_content.buttons[i].style, dark));
        connect(b, &QPushButton::clicked, this, [this, i] { _answer(i); });
        row->addWidget(b);
        _buttons << b;
    }
    layout->addLayout(row);
}

// Ends the wait when the dialog is destroyed unanswered, for example with its parent. It also runs
// after _answer(), where this -1 comes second.
KesoruDialog::~KesoruDialog() { _result->complete(-1); }

void KesoruDialog::_answer(int index) {
    _result->complete(index);
    done(index >= 0 ? QDialog::Accepted : QDialog::Rejected);
    // Deletion waits for the event loop because this runs inside the clicked signal of a button
    // the dialog owns.
    deleteLater();
}

// Escape lands here. Leaving out QDialog::reject() is what keeps a dialog open when it must be
// answered with a button.
void KesoruDialog::reject() {
    if (_content.dismissible) _answer(-1);
}

void KesoruDialog::closeEvent(QCloseEvent* event) {
    if (!_content.dismissible) {
        event->ignore();
        return;
    }
    // QDialog's handler calls reject() on a visible dialog, so closing the window answers -1 too.
    QDialog::closeEvent(event);
}

QPushButton* KesoruDialog::button(const QString& text) const {
    for (QPushButton* b : _buttons)
        if (b->text() == text) return b;
    return nullptr;
}

bool KesoruDialog::clickButton(const QString& text) {
    QPushButton* b = button(text);
    if (!b) return false;
    b->click();
    return true;
}

// The visibility test leaves out dialogs already answered that still await their deferred
// deletion.
QList<KesoruDialog*> KesoruDialog::openDialogs() {
    QList<KesoruDialog*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<KesoruDialog*>(w); d && d->isVisible()) open << d;
    return open;
}

QCoro::Task<int> KesoruDialog::ask(QWidget* parent, KesoruDialogContent content) {
    auto* dialog = new KesoruDialog(parent, std::move(content));
    // Taken before the wait, because `dialog` may be gone by the time it ends.
    std::shared_ptr<DialogAnswer<int>> answer = dialog->_result;
    dialog->open();
    QCoro::Task<int> answering = DialogAnswer<int>::wait(answer);
    co_return co_await answering;
}

} // namespace kesoru
