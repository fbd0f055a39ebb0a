/*
 * Puts a title bar with a back button over a PDF preview and loads the given document as soon as
 * the screen is built.
 */
#include "widgets/pdf_viewer_screen.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/pdf_preview.h"

#include <QVBoxLayout>

namespace kesoru {

PdfViewerScreen::PdfViewerScreen(const QByteArray& pdf, const QString& fileName, const QString& title, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PdfViewerScreen"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PdfViewerScreen { background: %1; }").arg(styleColor(KesoruDesktopPalette(false).pageBackground())));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(title, this); // white on the dark teal whatever the palette
    // The navigator is looked up at the click, not here, and without one the button does nothing.
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    root->addWidget(_titleBar);
    _preview = new PdfPreview(this);
    _preview->setDocument(pdf, fileName);
    root->addWidget(_preview, 1);
}

} // namespace kesoru
