/*
 * Shows a caller's preview in a scrolling page and offers to share or print the document behind
 * it. Each action asks the stored builder for the PDF, passes it to the print and share service,
 * and reports a failure in a snack bar. Sharing and printing have separate running flags, so one
 * can go on during the other, and the buttons are redrawn from those flags. Since the screen can
 * be closed during either wait, the coroutines work on copies and check a guarded pointer before
 * touching members again.
 */
#include "widgets/receipt_viewer_screen.h"

#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "utils/print_context.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

// The spinner child is itself the record of being busy. A second busy call finds it and changes
// nothing, so the icon kept aside is not overwritten by the empty one set meanwhile; a call with
// false on a resting button only enables it.
void setToolButtonBusy(QToolButton* button, bool busy) {
    if (!button) return;
    auto* spinner = button->findChild<KesoruSpinner*>(QStringLiteral("busySpinner"));
    if (busy && !spinner) {
        // The icon is kept aside while the spinner stands in its place.
        button->setProperty("restingIcon", QVariant::fromValue(button->icon()));
        button->setIcon(QIcon());
        spinner = new KesoruSpinner(Qt::white, 20, button);
        spinner->setObjectName(QStringLiteral("busySpinner"));
        spinner->move((button->width() - 20) / 2, (button->height() - 20) / 2);
        spinner->show();
    } else if (!busy && spinner) {
        // Deleted at once rather than later, so that a busy call following directly does not find
        // the old spinner and skip making a new one.
        delete spinner;
        button->setIcon(button->property("restingIcon").value<QIcon>());
    }
    button->setEnabled(!busy);
}

ReceiptViewerScreen::ReceiptViewerScreen(QString title, QWidget* preview, PdfBytesBuilder buildPdfBytes,
                                         QString fileName, QWidget* parent)
    : KesoruScreen(parent), _build(std::move(buildPdfBytes)), _fileName(std::move(fileName)) {
    setObjectName(QStringLiteral("ReceiptViewerScreen"));
    setPaintsPageBackground(false);
    setFont(kesoruFont(14));
    // A plain QWidget subclass needs this attribute for Qt to paint the background given in its
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ReceiptViewerScreen { background: %1; }").arg(styleColor(sunkenSurface())));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(title, this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _shareButton = _titleBar->addAction(KesoruIcon::Share, QStringLiteral("Partager (PDF)"), [this] { run(_sharePdf(), QString()); });
    _printButton = _titleBar->addAction(KesoruIcon::Print, QStringLiteral("Imprimer (choix de l'imprimante)"),
                                        [this] { run(_printSystem(), QString()); });
    root->addWidget(_titleBar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("receiptScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(styleColor(sunkenSurface())));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("receiptHolder"));
    holder->setStyleSheet(QStringLiteral("#receiptHolder { background: %1; }").arg(styleColor(sunkenSurface())));
    auto* column = new QVBoxLayout(holder);
    // The bottom margin lets the end of the preview scroll clear of the floating button: 48 high
    // plus 20 from the edge makes 68, which leaves 20 free.
    column->setContentsMargins(16, 16, 16, 88);
    if (preview) column->addWidget(preview, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addStretch(1);
    scroll->setWidget(holder);
    root->addWidget(scroll, 1);

    _fab = new QPushButton(kesoruIcon(KesoruIcon::Share, Qt::white), QStringLiteral("Partager"), this);
    _fab->setObjectName(QStringLiteral("receiptShareFab"));
    _fab->setCursor(Qt::PointingHandCursor);
    _fab->setFixedHeight(48);
    const DocumentButtonColors colors = documentButtonColors();
    _fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 24px; padding: 0 20px; "
                                       "font-weight: 600; } QPushButton:disabled { background: %2; }")
                            .arg(styleColor(colors.receiptFill), styleColor(colors.receiptDisabled)));
    // The title bar and this button start the same coroutine; its running flag makes a second
    // press do nothing.
    connect(_fab, &QPushButton::clicked, this, [this] { run(_sharePdf(), QString()); });
    _placeFab();
}

void ReceiptViewerScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _placeFab();
}

// The size is settled first because the position depends on it: a button 140 wide on a screen 400
// wide goes to x = 240. It is raised so that the scroll area does not cover it.
void ReceiptViewerScreen::_placeFab() {
    _fab->adjustSize();
    _fab->move(width() - _fab->width() - 20, height() - _fab->height() - 20);
    _fab->raise();
}

void ReceiptViewerScreen::_render() {
    setToolButtonBusy(_shareButton, _sharing);
    setToolButtonBusy(_printButton, _printing);
    _fab->setEnabled(!_sharing);
}

QCoro::Task<void> ReceiptViewerScreen::_sharePdf() {
    if (_sharing) co_return;
    _sharing = true;
    _render();
    QPointer<ReceiptViewerScreen> self(this);
    // Copies: the screen may go while the document is built.
    const PdfBytesBuilder build = _build;
    const QString fileName = _fileName;
    std::exception_ptr failure;
    try {
        const QByteArray pdf = co_await build();
        // A screen closed meanwhile still lets its share finish.
        co_await printShareService().sharePdf(self.data(), pdf, fileName);
    } catch (...) {
        // The exception is kept rather than shown here, because the screen has to be known to
        // exist before a message can be put on it.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A screen that still exists but is hidden gets no message, yet its flag is reset below so the
    // buttons work again.
    if (failure && isVisible())
        SnackBar::error(this, QStringLiteral("Erreur lors de la génération du PDF : ") + describeError(failure));
    _sharing = false;
    _render();
}

QCoro::Task<void> ReceiptViewerScreen::_printSystem() {
    if (_printing) co_return;
    _printing = true;
    _render();
    QPointer<ReceiptViewerScreen> self(this);
    const PdfBytesBuilder build = _build;
    const QString name = _fileName;
    std::exception_ptr failure;
    try {
        // The document keeps the page its builder chose, whatever the dialog proposes.
        PdfLayoutBuilder forPage = [build](QPageLayout) { return build(); };
        // The builder passed on holds its own copy of the caller's function, so the service can
        // call it, more than once if need be, without reaching back into this screen.
        co_await printShareService().printPdf(this, std::move(forPage), name, PrintShareService::defaultLayout());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && isVisible())
        SnackBar::error(this, QStringLiteral("Erreur lors de l'impression : ") + describeError(failure));
    _printing = false;
    _render();
}

} // namespace kesoru
