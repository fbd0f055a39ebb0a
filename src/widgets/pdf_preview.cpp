/*
 * Shows PDF bytes held in memory in a scrolling view, under a bar with a print and a share button.
 * setDocument feeds the bytes to a QPdfDocument through a QBuffer; the document's status then
 * enables the buttons and is passed on as documentReady or documentFailed. A click hands the
 * stored bytes, not the rendered pages, to the print and share service, and _send waits for the
 * outcome and reports a failure. The buffer has to outlive the document's reading of it, which
 * fixes the order of steps in setDocument.
 */
#include "widgets/pdf_preview.h"

#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "core/log.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/snack_bar.h"

#include <QPointer>

#include <QBuffer>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kesoru {

namespace {
constexpr int kMaxPageWidth = 860;

QPushButton* actionButton(const QString& text, KesoruIcon icon, QWidget* parent) {
    auto* b = new QPushButton(kesoruIcon(icon, kesoruBrandBlue()), text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(18, 18));
    b->setFont(kesoruFont(14, QFont::DemiBold));
    const DocumentButtonColors c = documentButtonColors();
    // The five-argument arg() fills %1 to %5 in one pass, so text inserted for one place is not
    // searched for the next.
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 10px;"
                                    " padding: 8px 16px; }"
                                    "QPushButton:hover { background: %3; border-color: %4; }"
                                    "QPushButton:disabled { color: %5; }")
                         .arg(styleColor(c.text), styleColor(c.border), styleColor(c.hoverFill), styleColor(kesoruBrandBlue()),
                              styleColor(c.disabledText)));
    return b;
}
} // namespace

PdfPreview::PdfPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kesoruPdfPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("kesoruPdfActions"));
    // The id selector keeps the background and bottom line on the bar itself; a bare rule would
    // cascade to the buttons inside it.
    bar->setStyleSheet(QStringLiteral("#kesoruPdfActions { background: %1; border-bottom: 1px solid %2; }")
                           .arg(styleColor(raisedSurface(false)), styleColor(divider(false))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addStretch(1);
    _print = actionButton(QStringLiteral("Imprimer"), KesoruIcon::Print, bar);
    _share = actionButton(QStringLiteral("Partager"), KesoruIcon::Share, bar);
    _print->setEnabled(false);
    _share->setEnabled(false);
    row->addWidget(_print);
    row->addWidget(_share);
    layout->addWidget(bar);

    _document = new QPdfDocument(this);
    _view = new QPdfView(this);
    _view->setDocument(_document);
    _view->setPageMode(QPdfView::PageMode::MultiPage);
    _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    _view->setPageSpacing(16);
    _view->setDocumentMargins(QMargins(24, 24, 24, 24));
    _view->setFrameShape(QFrame::NoFrame);
    QPalette pal = _view->palette();
    pal.setColor(QPalette::Dark, divider(false)); // the view paints around pages with it
    _view->setPalette(pal);
    layout->addWidget(_view, 1);

    connect(_document, &QPdfDocument::statusChanged, this, [this](QPdfDocument::Status status) {
        if (status == QPdfDocument::Status::Ready) {
            _print->setEnabled(true);
            _share->setEnabled(true);
            emit documentReady(_document->pageCount());
        } else if (status == QPdfDocument::Status::Error) {
            emit documentFailed();
        }
    });
    // The bytes and the name are read at the click, so the document set last is the one sent.
    connect(_print, &QPushButton::clicked, this, [this] {
        (void)_send(this, printShareService().printFinishedPdf(this, _bytes, _shareName), QStringLiteral("Erreur impression : "));
    });
    connect(_share, &QPushButton::clicked, this, [this] {
        (void)_send(this, printShareService().sharePdf(this, _bytes, _shareName), QStringLiteral("Erreur partage : "));
    });
}

// Static, with its arguments by value: they live in the coroutine frame, so the wait can outlast
// the preview. An exception kept in the task is rethrown by co_await, inside the try.
QCoro::Task<void> PdfPreview::_send(QPointer<PdfPreview> self, QCoro::Task<void> sending, QString what) {
    try {
        co_await sending;
    } catch (...) {
        const QString text = what + describeError(std::current_exception());
        log(text);
        // The preview may be gone after the wait; the failure is then only logged.
        if (self) SnackBar::error(self, text);
    }
}

// The child objects are deleted later, by the base destructor, so the view and the document are
// still valid in this body.
PdfPreview::~PdfPreview() {
    // The document reads from the buffer: close it first.
    _view->setDocument(nullptr);
    _document->close();
}

void PdfPreview::setDocument(const QByteArray& pdf, const QString& shareName) {
    _bytes = pdf;
    _shareName = shareName;
    // The document lets go of the old buffer before it is deleted. On the first call the buffer is
    // null and the delete does nothing.
    _document->close();
    delete _buffer;
    _buffer = new QBuffer(this);
    _buffer->setData(_bytes);
    _buffer->open(QIODevice::ReadOnly);
    _document->load(_buffer);
}

void PdfPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fit to width, but no wider than a sheet reads comfortably on a large screen.
    const int side = qMax(24, (width() - kMaxPageWidth) / 2);
    // At a width of 1400 the side is (1400 - 860) / 2 = 270, which leaves 860 for the page; at 900
    // the half is only 20, so the minimum of 24 applies.
    _view->setDocumentMargins(QMargins(side, 24, side, 24));
}

int PdfPreview::pageCount() const { return _document->pageCount(); }

bool PdfPreview::isReady() const { return _document->status() == QPdfDocument::Status::Ready; }

} // namespace kesoru
